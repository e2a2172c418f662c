/*
 * Stamps the clock when a listening window opens and gives its end 300 ms later while nothing is
 * found.
 */
#include "bus/src/sync_window.h"

namespace kvb {

void SyncWindow::Open() {
  mOpened.Stamp(mClock);
  mFound = false;
}

std::optional<int64_t> SyncWindow::EndsAtMs() const {
  if (mFound || !mOpened.IsSet()) {
    return std::nullopt;
  }
  return mOpened.Ms() + kWindowMs;
}

} // namespace kvb
