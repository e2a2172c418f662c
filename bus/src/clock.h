#pragma once
// Monotonic milliseconds for every time stamp and time limit of the bus library, behind an interface
// so that tests drive the time. A stamp that was never set counts as long ago.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

namespace kvb {

class MonotonicClock {
public:
  virtual ~MonotonicClock() = default;
  virtual int64_t nowMs() const = 0;
  // Waits ms milliseconds of this clock.
  virtual void sleepMs(int64_t ms) const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
  int64_t nowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepMs(int64_t ms) const override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The clock of the library's port threads.
const MonotonicClock &DefaultClock();

// A clock that only moves when told; safe to read from other threads.
class ManualClock final : public MonotonicClock {
public:
  explicit ManualClock(int64_t startMs = 1'000'000) : mNow(startMs) {}
  int64_t nowMs() const override { return mNow.load(); }
  // Time passes at once; nobody waits.
  void sleepMs(int64_t ms) const override { mNow += ms; }
  void advance(int64_t ms) { mNow += ms; }
  void set(int64_t ms) { mNow = ms; }

private:
  mutable std::atomic<int64_t> mNow;
};

// A time stamp in monotonic milliseconds; kNever until set.
class TimeStamp {
public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  // What a never-set stamp reports: longer ago than any limit.
  static constexpr int64_t kLongAgoMs = std::numeric_limits<int32_t>::max();

  void stamp(const MonotonicClock &clock) { mMs.store(clock.nowMs(), std::memory_order_relaxed); }
  void set(int64_t ms) { mMs.store(ms, std::memory_order_relaxed); }
  void reset() { mMs.store(kNever, std::memory_order_relaxed); }
  int64_t ms() const { return mMs.load(std::memory_order_relaxed); }
  bool isSet() const { return ms() != kNever; }
  // Milliseconds from this stamp to now.
  int64_t msSince(const MonotonicClock &clock) const {
    const int64_t then = ms();
    return then == kNever ? kLongAgoMs : clock.nowMs() - then;
  }

private:
  std::atomic<int64_t> mMs{kNever};
};

} // namespace kvb
