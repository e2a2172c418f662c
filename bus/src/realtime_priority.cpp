#include "bus/src/realtime_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kvb {
namespace {

// The watchdog: a real-time thread that runs this long without sleeping is stopped (SIGXCPU). The port
// thread sleeps in poll() every few milliseconds.
constexpr uint64_t kRttimeUsec = 200'000;
// Enough for the receive loop's deepest calls (its read buffer is 500 bytes).
constexpr std::size_t kStackLockBytes = 64 * 1024;

constexpr const char *kRtkitService = "org.freedesktop.RealtimeKit1";
constexpr const char *kRtkitPath = "/org/freedesktop/RealtimeKit1";
constexpr uint64_t kBusTimeoutUsec = 2'000'000;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Lowers RLIMIT_RTTIME to at most usec (soft and hard, as RealtimeKit checks the hard one).
std::string KeepRttimeWithin(RealtimeSystem &system, uint64_t usec) {
  const RealtimeSystem::Limit now = system.RttimeLimit();
  if (now.hard <= usec && now.soft <= usec) {
    return {};
  }
  const uint64_t limit = std::min(now.hard, usec);
  if (const int error = system.SetRttimeLimit({limit, limit}); error != 0) {
    return "RLIMIT_RTTIME: " + ErrnoText(error);
  }
  return {};
}

struct BusDeleter {
  void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
};

class LinuxRealtime final : public RealtimeSystem {
public:
  Limit RtprioLimit() override { return Get(RLIMIT_RTPRIO); }
  Limit RttimeLimit() override { return Get(RLIMIT_RTTIME); }

  int SetRttimeLimit(Limit limit) override {
    const rlimit value{Raw(limit.soft), Raw(limit.hard)};
    return ::setrlimit(RLIMIT_RTTIME, &value) == 0 ? 0 : errno;
  }

  int SetFifo(int priority) override {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
  }

  std::optional<Rtkit> RealtimeKit() override {
    if (!Open()) {
      return std::nullopt;
    }
    Rtkit limits{};
    int32_t priority = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(mBus.get(), kRtkitService, kRtkitPath, kRtkitService,
                                        "MaxRealtimePriority", &error, 'i', &priority);
    sd_bus_error_free(&error);
    if (r < 0) {
      return std::nullopt;
    }
    limits.maxPriority = priority;
    int64_t rttime = 0;
    r = sd_bus_get_property_trivial(mBus.get(), kRtkitService, kRtkitPath, kRtkitService, "RTTimeUSecMax",
                                    &error, 'x', &rttime);
    sd_bus_error_free(&error);
    if (r < 0) {
      return std::nullopt;
    }
    limits.rttimeUsecMax = rttime;
    return limits;
  }

  std::string MakeThreadRealtime(int priority) override {
    if (!Open()) {
      return "no system bus";
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_call_method(mBus.get(), kRtkitService, kRtkitPath, kRtkitService, "MakeThreadRealtime", &error,
                           nullptr, "tu", static_cast<uint64_t>(::gettid()), static_cast<uint32_t>(priority));
    std::string text;
    if (r < 0) {
      text = error.message != nullptr ? error.message : ErrnoText(-r);
    }
    sd_bus_error_free(&error);
    return text;
  }

  int LockStack(std::size_t bytes) override {
    pthread_attr_t attr;
    if (const int error = ::pthread_getattr_np(::pthread_self(), &attr); error != 0) {
      return error;
    }
    void *base = nullptr;
    std::size_t size = 0;
    const int error = ::pthread_attr_getstack(&attr, &base, &size);
    ::pthread_attr_destroy(&attr);
    if (error != 0) {
      return error;
    }
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto bottom = reinterpret_cast<uintptr_t>(base);
    const uintptr_t top = bottom + size;
    const auto here = reinterpret_cast<uintptr_t>(&attr);
    const uintptr_t from = std::max(bottom, (here > bytes ? here - bytes : bottom) & ~(page - 1));
    return ::mlock(reinterpret_cast<void *>(from), top - from) == 0 ? 0 : errno;
  }

private:
  static Limit Get(int resource) {
    rlimit value{};
    if (::getrlimit(resource, &value) != 0) {
      return {0, 0};
    }
    return {Cooked(value.rlim_cur), Cooked(value.rlim_max)};
  }
  static uint64_t Cooked(rlim_t value) { return value == RLIM_INFINITY ? kUnlimited : value; }
  static rlim_t Raw(uint64_t value) { return value == kUnlimited ? RLIM_INFINITY : value; }

  bool Open() {
    if (mBus) {
      return true;
    }
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
      return false;
    }
    mBus.reset(bus);
    (void)sd_bus_set_method_call_timeout(bus, kBusTimeoutUsec);
    return true;
  }

  std::unique_ptr<sd_bus, BusDeleter> mBus;
};

} // namespace

std::unique_ptr<RealtimeSystem> MakeSystemRealtime() {
  return std::make_unique<LinuxRealtime>();
}

RealtimeOutcome MakeRealtime(RealtimeSystem &system, int wanted) {
  RealtimeOutcome outcome;
  const std::string watchdog = KeepRttimeWithin(system, kRttimeUsec);
  const RealtimeSystem::Limit rtprio = system.RtprioLimit();
  // Within the limit where there is one; a privileged process may go beyond a limit of 0.
  const int fifo = rtprio.soft > 0
                       ? static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(wanted), rtprio.soft))
                       : wanted;
  const int fifoError = system.SetFifo(fifo);
  if (fifoError == 0) {
    outcome.way = RealtimeOutcome::Way::Fifo;
    outcome.priority = fifo;
    outcome.text = "SCHED_FIFO " + std::to_string(fifo);
  } else {
    std::string why = "SCHED_FIFO " + std::to_string(fifo) + ": " + ErrnoText(fifoError) +
                      " (RLIMIT_RTPRIO " + std::to_string(rtprio.soft) + ")";
    if (const auto kit = system.RealtimeKit(); !kit) {
      why += "; RealtimeKit: not running";
    } else if (kit->maxPriority < 1) {
      why += "; RealtimeKit: grants no priority";
    } else {
      const int priority = std::min(wanted, kit->maxPriority);
      const std::string rttime =
          kit->rttimeUsecMax > 0 ? KeepRttimeWithin(system, static_cast<uint64_t>(kit->rttimeUsecMax)) : "";
      const std::string refusal = system.MakeThreadRealtime(priority);
      if (refusal.empty()) {
        outcome.way = RealtimeOutcome::Way::RealtimeKit;
        outcome.priority = priority;
        outcome.text = "SCHED_FIFO " + std::to_string(priority) + " from RealtimeKit";
      } else {
        why += "; RealtimeKit " + std::to_string(priority) + ": " + refusal;
        if (!rttime.empty()) {
          why += " (" + rttime + ")";
        }
      }
    }
    if (outcome.way == RealtimeOutcome::Way::None) {
      outcome.text = "no real-time priority: " + why;
    }
  }
  if (!watchdog.empty() && outcome.way != RealtimeOutcome::Way::None) {
    outcome.text += ", " + watchdog;
  }
  const int lockError = system.LockStack(kStackLockBytes);
  outcome.stackLocked = lockError == 0;
  outcome.text += outcome.stackLocked ? ", stack locked" : ", stack not locked: " + ErrnoText(lockError);
  return outcome;
}

} // namespace kvb
