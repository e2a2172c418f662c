#pragma once
// Real-time priority for a port thread on Linux: SCHED_FIFO within RLIMIT_RTPRIO (or beyond it with
// CAP_SYS_NICE), else RealtimeKit on the system bus, and the thread's stack locked in memory. The
// system's answers come through RealtimeSystem, so that tests decide what the system grants.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvb {

class RealtimeSystem {
public:
  virtual ~RealtimeSystem() = default;

  struct Limit {
    uint64_t soft;
    uint64_t hard;
  };
  static constexpr uint64_t kUnlimited = UINT64_MAX;

  // RLIMIT_RTPRIO: the highest SCHED_FIFO priority an unprivileged thread may take.
  virtual Limit RtprioLimit() = 0;
  // SCHED_FIFO at priority for the calling thread: 0 or the errno value of the refusal.
  [[nodiscard]] virtual int SetFifo(int priority) = 0;
  // RLIMIT_RTTIME in microseconds: the CPU time a real-time thread may use without sleeping.
  virtual Limit RttimeLimit() = 0;
  [[nodiscard]] virtual int SetRttimeLimit(Limit limit) = 0;

  struct Rtkit {
    int maxPriority;
    int64_t rttimeUsecMax;
  };
  // RealtimeKit's limits; none, with why, when it does not run, the system bus cannot be reached or
  // libsystemd is not installed.
  virtual std::optional<Rtkit> RealtimeKit(std::string &why) = 0;
  // Asks RealtimeKit for SCHED_FIFO at priority for the calling thread: empty or the refusal's text.
  virtual std::string MakeThreadRealtime(int priority) = 0;
  // Locks bytes of the calling thread's stack below its current use into memory: 0 or an errno value.
  [[nodiscard]] virtual int LockStack(std::size_t bytes) = 0;
};

// The system's own answers, for the thread that uses it (its system-bus connection belongs to that
// thread and closes with the object). libsystemd is loaded only when RealtimeKit is asked.
std::unique_ptr<RealtimeSystem> MakeSystemRealtime();

struct RealtimeOutcome {
  enum class Way { Fifo, RealtimeKit, None };
  Way way = Way::None;
  int priority = 0;
  bool stackLocked = false;
  // One line for the trace: what was granted, or what each way answered.
  std::string text;
};

// Makes the calling thread real-time at `wanted` (or the highest priority the system allows below it).
RealtimeOutcome MakeRealtime(RealtimeSystem &system, int wanted);

} // namespace kvb
