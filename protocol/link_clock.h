#pragma once
// The monotonic clock behind reply time-outs and the protocol's pauses. Tests install a manual clock so
// that time-outs and pauses are driven, never waited for.
#include <cstdint>

class LinkClock {
public:
  virtual ~LinkClock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int32_t ms) = 0;
  // A manual clock only moves when told; waits on it have no wall-clock deadline.
  virtual bool IsManual() const = 0;
};

// The system's monotonic clock, a link's unless one was set for it.
LinkClock &SteadyClock();
// The current link's clock (ctr_link.h).
LinkClock &ProtocolClock();
// For the current link; nullptr goes back to the steady clock. The clock must outlive its use there.
void SetProtocolClock(LinkClock *clock);
