/*
 * Makes the calling thread real-time in a fixed order. MakeRealtime first caps RLIMIT_RTTIME for
 * the watchdog, then tries SCHED_FIFO itself, then falls back to asking RealtimeKit over the
 * system bus, and finally locks the stack, adding each step's result to one trace line.
 * LinuxRealtime gives the system's answers through rlimits, pthread scheduling and mlock. It
 * reaches RealtimeKit through sd-bus calls that its SdBusSource supplies on first use. LoadSdBus
 * dlopens libsystemd and resolves those calls, and the handle stays open while any holder of the
 * calls lives.
 */
#include "bus/src/realtime_priority.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "bus/src/sd_bus_calls.h"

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
  // Empty text means no change was needed or the change worked; a failure comes back only as a
  // note for the trace.
  const RealtimeSystem::Limit now = system.RttimeLimit();
  if (now.hard <= usec && now.soft <= usec) {
    return {};
  }
  // The hard limit is never raised, which an unprivileged process could not do. Example: hard
  // 100000, soft unlimited, usec 200000 sets both to 100000.
  const uint64_t limit = std::min(now.hard, usec);
  if (const int error = system.SetRttimeLimit({limit, limit}); error != 0) {
    return "RLIMIT_RTTIME: " + ErrnoText(error);
  }
  return {};
}

// The loaded library: closed with the last holder of its calls, yet never unmapped (RTLD_NODELETE).
struct LoadedSdBus {
  SdBusCalls calls;
  void *handle = nullptr;
  // The handle is null when dlopen failed; after dlclose, RTLD_NODELETE still keeps the library
  // mapped.
  ~LoadedSdBus() {
    if (handle != nullptr) {
      ::dlclose(handle);
    }
  }
};

// Casts dlsym's result to the declared pointer type. Callers chain this with &&, so the first name
// that fails stops resolution and is the one reported in missing.
template <typename Call> bool Resolve(void *handle, const char *name, Call &call, std::string &missing) {
  call = reinterpret_cast<Call>(::dlsym(handle, name));
  if (call == nullptr) {
    missing = std::string("no ") + name;
  }
  return call != nullptr;
}

class LinuxRealtime final : public RealtimeSystem {
public:
  explicit LinuxRealtime(SdBusSource source) : mSource(std::move(source)) {}

  Limit RtprioLimit() override { return Get(RLIMIT_RTPRIO); }
  Limit RttimeLimit() override { return Get(RLIMIT_RTTIME); }

  int SetRttimeLimit(Limit limit) override {
    const rlimit value{Raw(limit.soft), Raw(limit.hard)};
    return ::setrlimit(RLIMIT_RTTIME, &value) == 0 ? 0 : errno;
  }

  // pthread_setschedparam returns its error number directly, so errno is not read here, unlike
  // SetRttimeLimit.
  int SetFifo(int priority) override {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
  }

  // Both properties must be read; a failed read leaves why as Property set it.
  std::optional<Rtkit> RealtimeKit(std::string &why) override {
    if (!Open(why)) {
      return std::nullopt;
    }
    Rtkit limits{};
    int32_t priority = 0;
    int64_t rttime = 0;
    if (!Property("MaxRealtimePriority", 'i', &priority, why) ||
        !Property("RTTimeUSecMax", 'x', &rttime, why)) {
      return std::nullopt;
    }
    limits.maxPriority = priority;
    limits.rttimeUsecMax = rttime;
    return limits;
  }

  std::string MakeThreadRealtime(int priority) override {
    std::string why;
    if (!Open(why)) {
      return why;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The "tu" signature sends the kernel thread id as uint64 and the priority as uint32. Only the
    // caller's own thread is named.
    const int r =
        mCalls->callMethod(mBus.get(), kRtkitService, kRtkitPath, kRtkitService, "MakeThreadRealtime", &error,
                           nullptr, "tu", static_cast<uint64_t>(::gettid()), static_cast<uint32_t>(priority));
    std::string text;
    if (r < 0) {
      // The reply's error message is preferred; errorFree runs on every path, which the
      // SD_BUS_ERROR_NULL start makes valid.
      text = error.message != nullptr ? error.message : ErrnoText(-r);
    }
    mCalls->errorFree(&error);
    return text;
  }

  // Locks from `bytes` below a local variable's address, which is the stack's current depth, up to
  // the stack's top, rounded down to a page and never below the base. Example: base 0x7f000000 and
  // size 8 MiB give top 0x7f800000; here 0x7f7ff123 minus 65536 rounds to 0x7f7ef000, so 69632
  // bytes are locked.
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
    // The here > bytes test keeps the subtraction from wrapping below zero.
    const uintptr_t from = std::max(bottom, (here > bytes ? here - bytes : bottom) & ~(page - 1));
    return ::mlock(reinterpret_cast<void *>(from), top - from) == 0 ? 0 : errno;
  }

private:
  static Limit Get(int resource) {
    rlimit value{};
    // A failed getrlimit reads as {0, 0}. MakeRealtime then asks for the wanted priority
    // unclamped, and KeepRttimeWithin changes nothing.
    if (::getrlimit(resource, &value) != 0) {
      return {0, 0};
    }
    return {Cooked(value.rlim_cur), Cooked(value.rlim_max)};
  }
  // Callers compare plain uint64 values; kUnlimited stands for RLIM_INFINITY in both directions.
  static uint64_t Cooked(rlim_t value) { return value == RLIM_INFINITY ? kUnlimited : value; }
  static rlim_t Raw(uint64_t value) { return value == kUnlimited ? RLIM_INFINITY : value; }

  // Loads the calls (once) and connects to the system bus.
  bool Open(std::string &why) {
    // A connection that is already open is reused. The calls are kept even when openSystem fails,
    // so a later call retries only the connection.
    if (mBus) {
      return true;
    }
    if (!mCalls) {
      mCalls = mSource(why);
      if (!mCalls) {
        return false;
      }
    }
    sd_bus *bus = nullptr;
    if (const int r = mCalls->openSystem(&bus); r < 0) {
      why = "no system bus: " + ErrnoText(-r);
      return false;
    }
    // From here mBus owns the connection and closes it with the loaded flush-close call.
    mBus = Bus(bus, BusCloser{mCalls->flushCloseUnref});
    // Best effort: without it a refusal only takes the default 25 s to come.
    (void)mCalls->setMethodCallTimeout(bus, kBusTimeoutUsec);
    return true;
  }

  // type is the sd-bus type letter matching Value ('i' for int32, 'x' for int64).
  template <typename Value> bool Property(const char *name, char type, Value *value, std::string &why) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = mCalls->getPropertyTrivial(mBus.get(), kRtkitService, kRtkitPath, kRtkitService, name,
                                             &error, type, value);
    if (r < 0) {
      why = "not running (" + std::string(error.message != nullptr ? error.message : ErrnoText(-r)) + ")";
    }
    mCalls->errorFree(&error);
    return r >= 0;
  }

  // Holds the close call resolved at run time, as the deleter cannot name the library's function
  // directly.
  struct BusCloser {
    decltype(&sd_bus_flush_close_unref) close;
    void operator()(sd_bus *bus) const { close(bus); }
  };
  using Bus = std::unique_ptr<sd_bus, BusCloser>;

  SdBusSource mSource;
  std::shared_ptr<const SdBusCalls> mCalls; // outlives mBus, which it closes
  // Starts empty with a null closer; unique_ptr never calls its deleter for a null pointer.
  Bus mBus{nullptr, BusCloser{nullptr}};
};

} // namespace

std::shared_ptr<const SdBusCalls> LoadSdBus(std::string &why, const char *file) {
  auto loaded = std::make_shared<LoadedSdBus>();
  // RTLD_NOW resolves all symbols at open, so a library with broken dependencies fails here.
  // RTLD_LOCAL keeps its symbols out of the global namespace.
  loaded->handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (loaded->handle == nullptr) {
    const char *error = ::dlerror();
    // dlerror may return null; a fixed text naming the file stands in for it.
    why = error != nullptr ? error : std::string(file) + " cannot be loaded";
    return nullptr;
  }
  SdBusCalls &calls = loaded->calls;
  void *const h = loaded->handle;
  std::string missing;
  const bool all = Resolve(h, "sd_bus_open_system", calls.openSystem, missing) &&
                   Resolve(h, "sd_bus_set_method_call_timeout", calls.setMethodCallTimeout, missing) &&
                   Resolve(h, "sd_bus_get_property_trivial", calls.getPropertyTrivial, missing) &&
                   Resolve(h, "sd_bus_call_method", calls.callMethod, missing) &&
                   Resolve(h, "sd_bus_error_free", calls.errorFree, missing) &&
                   Resolve(h, "sd_bus_flush_close_unref", calls.flushCloseUnref, missing);
  if (!all) {
    why = std::string(file) + ": " + missing;
    return nullptr;
  }
  // Aliasing constructor: the pointer goes to the calls but shares ownership of the whole
  // LoadedSdBus, so dlclose runs when the last copy is dropped.
  return {loaded, &loaded->calls};
}

std::unique_ptr<RealtimeSystem> MakeSystemRealtime(SdBusSource source) {
  return std::make_unique<LinuxRealtime>(std::move(source));
}

std::unique_ptr<RealtimeSystem> MakeSystemRealtime() {
  // libsystemd is loaded only when RealtimeKit is first asked.
  return MakeSystemRealtime([](std::string &why) { return LoadSdBus(why); });
}

RealtimeOutcome MakeRealtime(RealtimeSystem &system, int wanted) {
  RealtimeOutcome outcome;
  const std::string watchdog = KeepRttimeWithin(system, kRttimeUsec);
  const RealtimeSystem::Limit rtprio = system.RtprioLimit();
  // Within the limit where there is one; a privileged process may go beyond a limit of 0.
  const int fifo = rtprio.soft > 0
                       ? static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(wanted), rtprio.soft))
                       : wanted;
  // Example: wanted 50 with soft limit 20 asks for 20; with soft limit 0 it asks for 50.
  const int fifoError = system.SetFifo(fifo);
  if (fifoError == 0) {
    outcome.way = RealtimeOutcome::Way::Fifo;
    outcome.priority = fifo;
    outcome.text = "SCHED_FIFO " + std::to_string(fifo);
  } else {
    std::string why = "SCHED_FIFO " + std::to_string(fifo) + ": " + ErrnoText(fifoError) +
                      " (RLIMIT_RTPRIO " + std::to_string(rtprio.soft) + ")";
    std::string absent;
    // An empty reason from RealtimeKit is reported as "not running".
    if (const auto kit = system.RealtimeKit(absent); !kit) {
      why += "; RealtimeKit: " + (absent.empty() ? std::string("not running") : absent);
    } else if (kit->maxPriority < 1) {
      why += "; RealtimeKit: grants no priority";
    } else {
      // Example: wanted 50 with maxPriority 20 asks RealtimeKit for 20.
      const int priority = std::min(wanted, kit->maxPriority);
      // RealtimeKit's own RTTimeUSecMax is applied to RLIMIT_RTTIME before asking. Its failure
      // text is shown only if the request is then refused.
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
  // The watchdog note is added only when a priority was granted; otherwise the text lists the
  // refusals alone.
  if (!watchdog.empty() && outcome.way != RealtimeOutcome::Way::None) {
    outcome.text += ", " + watchdog;
  }
  // The stack is locked whatever the priority outcome, and the result is always added to the text.
  const int lockError = system.LockStack(kStackLockBytes);
  outcome.stackLocked = lockError == 0;
  outcome.text += outcome.stackLocked ? ", stack locked" : ", stack not locked: " + ErrnoText(lockError);
  return outcome;
}

} // namespace kvb
