/*
 * Provides ProgramRun's run-object storage and hands out fresh, default-built runs.
 */
#include "shell/core/program_run.h"

RUN_OBJECT_STORAGE(ProgramRun)

std::shared_ptr<ProgramRun> OpenProgramRun() {
  return std::make_shared<ProgramRun>();
}
