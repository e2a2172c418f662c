#pragma once
// The position telegram that follows a PD or DES request on the bus: awaited for 5 ms (PD) or 4 ms
// (DES) from the request, a millisecond more while bytes are held that may be it. While it is
// awaited, received bytes are parsed as position telegrams.
#include <cstdint>
#include <optional>

#include "bus/src/clock.h"
#include "bus/src/frame_record.h"

namespace kvb {

class PositionWait {
public:
  explicit PositionWait(const MonotonicClock &clock) : mClock(clock) {}

  // A request whose last byte came at requestMs: state is kPositionPd, kPositionDesa or
  // kPositionDesb (kPositionNone: Clear).
  void Await(int32_t state, int64_t requestMs);
  void Clear() { mState = kPositionNone; }
  // What the parser expects (kPositionNone: normal frames).
  int32_t State() const { return mState; }
  bool Awaiting() const { return mState != kPositionNone; }
  // When the wait runs out (the clock's milliseconds); none while nothing is awaited.
  std::optional<int64_t> EndsAtMs(bool bytesHeld) const;
  bool Overdue(bool bytesHeld) const;

private:
  const MonotonicClock &mClock;
  int32_t mState = kPositionNone;
  TimeStamp mRequestTime;
};

} // namespace kvb
