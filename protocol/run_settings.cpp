/*
 * The read-from path is read and set only under its mutex, so no reader sees it half-assigned;
 * fresh settings are default-built.
 */
#include "protocol/run_settings.h"

#include <utility>

RUN_OBJECT_STORAGE(RunSettings)

std::filesystem::path RunSettings::ReadFrom() const {
  std::lock_guard lock(mReadFromLock);
  return mReadFrom;
}

void RunSettings::SetReadFrom(std::filesystem::path path) {
  std::lock_guard lock(mReadFromLock);
  mReadFrom = std::move(path);
}

std::shared_ptr<RunSettings> OpenRunSettings() {
  return std::make_shared<RunSettings>();
}
