#pragma once
// Whether the port knows where frames begin on the line: lost whenever its settings open a listening
// window, found by the synchronisation search (or known at once on a master bus). A window that
// finds nothing in 300 ms has run out.
#include <cstdint>
#include <optional>

#include "bus/src/clock.h"

namespace kvb {

class SyncWindow {
public:
  static constexpr int64_t kWindowMs = 300;

  explicit SyncWindow(const MonotonicClock &clock) : mClock(clock) {}

  // A listening window opens now; what was found is forgotten.
  void Open();
  void MarkFound() { mFound = true; }
  bool Found() const { return mFound; }
  // Nothing found and the window has run out (a port whose window never opened counts as run out).
  bool Expired() const { return !mFound && mOpened.msSince(mClock) >= kWindowMs; }
  // When the open window runs out (the clock's milliseconds); none once found or when none opened.
  std::optional<int64_t> EndsAtMs() const;

private:
  const MonotonicClock &mClock;
  bool mFound = false;
  TimeStamp mOpened;
};

} // namespace kvb
