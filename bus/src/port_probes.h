#pragma once
// What benchmarks and tests watch or hold up in a port thread: its wake-ups, its hand-over latency
// and a pause after each write. Observers are set before the thread runs; unset, they cost a test of
// an empty function.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "bus/src/token_rhythm.h"

namespace kvb {

class PortProbes {
public:
  // One hand-over send: the token's first byte as the read stamped it (the port clock's microseconds),
  // the return of the read that brought the token, and the start of the frame's write.
  struct HandOverTimes {
    int64_t tokenArrivalUs;
    int64_t judgedLateUs; // how much later than the master's beat the token was judged
    int64_t predictedUs;  // when the beat had the token due (TimeStamp::kNever: no steady beat)
    TokenSight sight;
    std::chrono::steady_clock::time_point readReturned;
    std::chrono::steady_clock::time_point writeStarted;
  };
  using HandOverObserver = std::function<void(const HandOverTimes &)>;
  // Every token the port judged against the beat, a frame waiting or not.
  struct TokenTimes {
    int64_t arrivalUs; // its first byte's stamp
    int64_t trafficEndUs;
    int64_t judgedLateUs;
    TokenSight sight;
    int waitingAtWake; // bytes that waited when the read's wait woke (0: not told)
  };
  using TokenObserver = std::function<void(const TokenTimes &)>;
  void SetTokenObserver(TokenObserver observer) { mTokenObserver = std::move(observer); }
  void TokenJudged(const TokenTimes &times) const {
    if (mTokenObserver) {
      mTokenObserver(times);
    }
  }

  // A wait of the receive loop ended; read by benchmarks while the thread runs.
  void CountWakeUp() { mWakeUps.fetch_add(1, std::memory_order_relaxed); }
  uint64_t WakeUps() const { return mWakeUps.load(std::memory_order_relaxed); }

  // Told the times of each hand-over send.
  void SetHandOverObserver(HandOverObserver observer) { mHandOverObserver = std::move(observer); }
  void ReadReturned(bool gotBytes) {
    if (mHandOverObserver && gotBytes) {
      mReadReturnedAt = std::chrono::steady_clock::now();
    }
  }
  void WriteStarting() {
    if (mHandOverObserver) {
      mWriteStartedAt = std::chrono::steady_clock::now();
    }
  }
  void HandedOver(int64_t tokenArrivalUs, int64_t judgedLateUs, int64_t predictedUs, TokenSight sight) const {
    if (mHandOverObserver) {
      mHandOverObserver({tokenArrivalUs, judgedLateUs, predictedUs, sight, mReadReturnedAt, mWriteStartedAt});
    }
  }

  // Called in the sending thread right before the last look at the line ahead of a write (a thread
  // held off there, a byte that comes meanwhile).
  void SetBeforeWriteHook(std::function<void()> hook) { mBeforeWriteHook = std::move(hook); }
  void BeforeWrite() const {
    if (mBeforeWriteHook) {
      mBeforeWriteHook();
    }
  }

  // Called in the sending thread right after a write began its answer wait, before the frame is told.
  void SetAfterWriteHook(std::function<void()> hook) { mAfterWriteHook = std::move(hook); }
  void AfterWrite() const {
    if (mAfterWriteHook) {
      mAfterWriteHook();
    }
  }

private:
  std::atomic<uint64_t> mWakeUps{0};
  HandOverObserver mHandOverObserver;
  TokenObserver mTokenObserver;
  std::function<void()> mBeforeWriteHook;
  std::function<void()> mAfterWriteHook;
  std::chrono::steady_clock::time_point mReadReturnedAt;
  std::chrono::steady_clock::time_point mWriteStartedAt;
};

} // namespace kvb
