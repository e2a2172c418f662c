#pragma once
// Monotonic milliseconds for every time stamp and time limit of the bus library, behind an interface
// so that tests drive the time; microseconds where a limit is tighter than a stamp's millisecond (the
// hand-over window, the pause inside a frame). A stamp that was never set counts as long ago.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/serial/serial_backend.h"

namespace kvb {

// The port's reads stamp their bytes' arrival with this clock too, so stamps and limits agree.
class MonotonicClock : public sk::serial::ArrivalClock {
public:
  // Waits ms milliseconds of this clock.
  virtual void SleepMs(int64_t ms) const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
  int64_t NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int64_t ms) const override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The clock of the library's port threads.
const MonotonicClock &DefaultClock();

// A clock that only moves when told; safe to read from other threads.
class ManualClock final : public MonotonicClock {
public:
  explicit ManualClock(int64_t startMs = 1'000'000) : mNowUs(startMs * 1000) {}
  int64_t NowMs() const override { return mNowUs.load() / 1000; }
  int64_t NowUs() const override { return mNowUs.load(); }
  // Time passes at once; nobody waits.
  void SleepMs(int64_t ms) const override { mNowUs += ms * 1000; }
  void Advance(int64_t ms) { mNowUs += ms * 1000; }
  void AdvanceUs(int64_t us) { mNowUs += us; }
  void Set(int64_t ms) { mNowUs = ms * 1000; }

private:
  mutable std::atomic<int64_t> mNowUs;
};

// A time stamp in monotonic milliseconds; kNever until set.
class TimeStamp {
public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  // What a never-set stamp reports: longer ago than any limit.
  static constexpr int64_t kLongAgoMs = std::numeric_limits<int32_t>::max();

  void Stamp(const MonotonicClock &clock) { mMs.store(clock.NowMs(), std::memory_order_relaxed); }
  void Set(int64_t ms) { mMs.store(ms, std::memory_order_relaxed); }
  void Reset() { mMs.store(kNever, std::memory_order_relaxed); }
  int64_t Ms() const { return mMs.load(std::memory_order_relaxed); }
  bool IsSet() const { return Ms() != kNever; }
  // Milliseconds from this stamp to now.
  int64_t msSince(const MonotonicClock &clock) const {
    const int64_t then = Ms();
    return then == kNever ? kLongAgoMs : clock.NowMs() - then;
  }

private:
  std::atomic<int64_t> mMs{kNever};
};

} // namespace kvb
