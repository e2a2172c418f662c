#include "timeswitch/gui/ts_tab_state.h"

namespace {
std::atomic<TsTabState *> gCurrent{nullptr};
} // namespace

TsTabState::TsTabState() : mBefore(gCurrent.exchange(this)) {}

TsTabState::~TsTabState() {
  TsTabState *self = this;
  // Only the current one gives way; the idle one was never current.
  gCurrent.compare_exchange_strong(self, mBefore);
}

std::string TsTabState::ShownFile() const {
  std::lock_guard lock(mFileNameLock);
  return mShownFile;
}

void TsTabState::SetShownFile(const std::string &name) {
  std::lock_guard lock(mFileNameLock);
  mShownFile = name;
}

TsTabState &TsTab() {
  if (TsTabState *current = gCurrent.load(); current != nullptr) {
    return *current;
  }
  static TsTabState idle{TsTabState::Idle{}};
  return idle;
}

std::shared_ptr<TsTabState> OpenTsTabState() {
  return std::make_shared<TsTabState>();
}
