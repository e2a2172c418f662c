/*
 * Builds default RunFiles objects in shared ownership, beside the type's storage.
 */
#include "protocol/run_files.h"

RUN_OBJECT_STORAGE(RunFiles)

std::shared_ptr<RunFiles> OpenRunFiles() {
  return std::make_shared<RunFiles>();
}
