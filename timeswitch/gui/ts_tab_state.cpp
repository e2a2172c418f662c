/*
 * Defines TsTabState's run-object storage, the locked access to its shown file name, and the
 * factory for fresh states.
 */
#include "timeswitch/gui/ts_tab_state.h"

RUN_OBJECT_STORAGE(TsTabState)

std::string TsTabState::ShownFile() const {
  std::lock_guard lock(mFileNameLock);
  return mShownFile;
}

void TsTabState::SetShownFile(const std::string &name) {
  std::lock_guard lock(mFileNameLock);
  mShownFile = name;
}

std::shared_ptr<TsTabState> OpenTsTabState() {
  return std::make_shared<TsTabState>();
}
