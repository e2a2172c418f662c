// RealtimeKit over sd-bus as the port thread asks it: the calls come from a source that is only asked
// when SCHED_FIFO was refused, here functions of the test that play the system bus; and libsystemd
// itself, loaded on demand, or absent.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus/src/realtime_priority.h"
#include "bus/src/sd_bus_calls.h"

namespace kvb::test {
namespace {

using Way = RealtimeOutcome::Way;

// What the system bus answers, and what was asked of it (the calls have no context of their own).
struct BusScript {
  // A negative openResult makes Open fail with that value, as sd_bus_open_system returns a
  // negative errno.
  int openResult = 0;
  // Answers to the two property reads: maxPriority for type 'i', rttimeUsecMax for any other type.
  int32_t maxPriority = 20;
  int64_t rttimeUsecMax = 200'000;
  const char *propertyError = nullptr; // RealtimeKit's properties cannot be read
  const char *refusal = nullptr;       // MakeThreadRealtime refused with this message
  // Each bus call appends one line, so a test can check the whole sequence and the order of the
  // calls.
  std::vector<std::string> asked;
  // The thread id and priority that MakeThreadRealtime was asked for.
  uint64_t thread = 0;
  uint32_t priority = 0;
};
// Global because the scripted calls are plain function pointers that receive only the opaque bus
// handle; SetUp resets it for each test.
BusScript gBus;

int Open(sd_bus **bus) {
  gBus.asked.emplace_back("open");
  if (gBus.openResult < 0) {
    return gBus.openResult;
  }
  *bus = reinterpret_cast<sd_bus *>(&gBus);
  return 0;
}

int SetTimeout(sd_bus *, uint64_t) {
  return 0;
}

int GetProperty(sd_bus *, const char *destination, const char *path, const char *interface,
                const char *member, sd_bus_error *error, char type, void *value) {
  gBus.asked.push_back(std::string("get ") + destination + " " + path + " " + interface + " " + member + " " +
                       type);
  if (gBus.propertyError != nullptr) {
    // A failed read sets the error message and returns a negative errno, as sd-bus calls do.
    error->message = gBus.propertyError;
    return -EHOSTUNREACH;
  }
  // The type character decides the width written, so the int32 and int64 outputs must match the
  // caller's variables.
  if (type == 'i') {
    *static_cast<int32_t *>(value) = gBus.maxPriority;
  } else {
    *static_cast<int64_t *>(value) = gBus.rttimeUsecMax;
  }
  return 0;
}

int CallMethod(sd_bus *, const char *destination, const char *path, const char *interface, const char *member,
               sd_bus_error *error, sd_bus_message **, const char *types, ...) {
  gBus.asked.push_back(std::string("call ") + destination + " " + path + " " + interface + " " + member +
                       " " + types);
  va_list arguments;
  // The arguments are read in the order of the "tu" signature: a uint64 thread id, then a uint32
  // priority. va_arg needs the exact types the caller passes.
  va_start(arguments, types);
  gBus.thread = va_arg(arguments, uint64_t);
  gBus.priority = va_arg(arguments, uint32_t);
  va_end(arguments);
  if (gBus.refusal != nullptr) {
    error->message = gBus.refusal;
    return -EPERM;
  }
  return 0;
}

void FreeError(sd_bus_error *error) {
  error->name = nullptr;
  error->message = nullptr;
}

sd_bus *Close(sd_bus *) {
  gBus.asked.emplace_back("close");
  return nullptr;
}

// The order follows the SdBusCalls fields: open, method-call timeout, property read, method call,
// error free, close.
const SdBusCalls kScriptedCalls{Open, SetTimeout, GetProperty, CallMethod, FreeError, Close};

// The limits and the thread's own scheduling stay with a fake, so that nothing of this process changes;
// only RealtimeKit goes to the system's implementation and through it to the calls.
class OnlyRealtimeKitReal final : public RealtimeSystem {
public:
  explicit OnlyRealtimeKitReal(std::unique_ptr<RealtimeSystem> system) : mSystem(std::move(system)) {}
  // With no RLIMIT_RTPRIO and SetFifo refused, SCHED_FIFO always fails here, so MakeRealtime goes
  // on to RealtimeKit.
  Limit RtprioLimit() override { return {0, 0}; }
  int SetFifo(int) override { return EPERM; }
  // 100 000 µs is already below the scripted RTTimeUSecMax of 200 000, and setting it succeeds
  // without changing anything.
  Limit RttimeLimit() override { return {100'000, 100'000}; }
  int SetRttimeLimit(Limit) override { return 0; }
  std::optional<Rtkit> RealtimeKit(std::string &why) override { return mSystem->RealtimeKit(why); }
  std::string MakeThreadRealtime(int priority) override { return mSystem->MakeThreadRealtime(priority); }
  int LockStack(std::size_t) override { return 0; }

private:
  std::unique_ptr<RealtimeSystem> mSystem;
};

struct Asked {
  RealtimeOutcome outcome;
  // How often the source was asked; the tests expect it to be asked once, and only after
  // SCHED_FIFO was refused.
  int sourceCalls = 0;
  uint64_t thread = 0;
};

// MakeRealtime in a thread of its own, whose system takes its calls from source.
Asked AskInAThread(const std::function<std::shared_ptr<const SdBusCalls>(std::string &)> &source) {
  Asked asked;
  // A new thread whose gettid is the id MakeRealtime should send, so the id the bus received can
  // be compared with it.
  std::thread([&] {
    asked.thread = static_cast<uint64_t>(::gettid());
    OnlyRealtimeKitReal system(MakeSystemRealtime([&](std::string &why) {
      ++asked.sourceCalls;
      return source(why);
    }));
    // 10 is the wanted priority; the bus grants at most its own ceiling.
    asked.outcome = MakeRealtime(system, 10);
  }).join();
  return asked;
}

const std::string kRtkit =
    "org.freedesktop.RealtimeKit1 /org/freedesktop/RealtimeKit1 org.freedesktop.RealtimeKit1";

class RealtimeKitOverSdBus : public ::testing::Test {
protected:
  void SetUp() override { gBus = BusScript{}; }
  static std::shared_ptr<const SdBusCalls> Scripted(std::string &) {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing, so the
    // static table is never freed.
    return {std::shared_ptr<void>(), &kScriptedCalls};
  }
};

TEST_F(RealtimeKitOverSdBus, AsksForTheCallingThreadWithinRealtimeKitsCeiling) {
  // A ceiling of 5, below the wanted 10, is what should be asked for and reported.
  gBus.maxPriority = 5;
  const Asked asked = AskInAThread(Scripted);
  EXPECT_EQ(asked.outcome.way, Way::RealtimeKit) << asked.outcome.text;
  EXPECT_EQ(asked.outcome.priority, 5);
  EXPECT_EQ(asked.sourceCalls, 1);
  EXPECT_EQ(gBus.thread, asked.thread);
  EXPECT_EQ(gBus.priority, 5u);
  // The expected path: open the bus, read both properties, ask for the calling thread, close.
  EXPECT_EQ(gBus.asked, (std::vector<std::string>{"open", "get " + kRtkit + " MaxRealtimePriority i",
                                                  "get " + kRtkit + " RTTimeUSecMax x",
                                                  "call " + kRtkit + " MakeThreadRealtime tu", "close"}));
}

TEST_F(RealtimeKitOverSdBus, EachFailureEndsInTheReportWithItsReason) {
  struct Case {
    const char *name;
    void (*setUp)(BusScript &);
    bool libraryThere;
    const char *textHas;
  };
  // Each case breaks a different step, from a missing library to a refused request, and names the
  // text the report must contain for it.
  const Case cases[] = {
      {"libsystemd not installed", [](BusScript &) {}, false, "; RealtimeKit: libsystemd.so.0: not here"},
      {"no system bus", [](BusScript &b) { b.openResult = -ENOENT; }, true,
       "; RealtimeKit: no system bus: No such file or directory"},
      {"RealtimeKit not running", [](BusScript &b) { b.propertyError = "The name is not activatable"; }, true,
       "; RealtimeKit: not running (The name is not activatable)"},
      {"RealtimeKit refuses", [](BusScript &b) { b.refusal = "Operation not permitted"; }, true,
       "; RealtimeKit 10: Operation not permitted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gBus = BusScript{};
    c.setUp(gBus);
    // A source for a missing library returns nullptr and fills why, the way the loader reports an
    // absent libsystemd.
    const Asked asked = AskInAThread([&](std::string &why) -> std::shared_ptr<const SdBusCalls> {
      if (!c.libraryThere) {
        why = "libsystemd.so.0: not here";
        return nullptr;
      }
      return Scripted(why);
    });
    EXPECT_EQ(asked.outcome.way, Way::None);
    EXPECT_TRUE(asked.outcome.text.starts_with("no real-time priority: SCHED_FIFO 10")) << asked.outcome.text;
    EXPECT_NE(asked.outcome.text.find(c.textHas), std::string::npos) << asked.outcome.text;
    // Without the library no bus call is made at all, so nothing is asked.
    EXPECT_EQ(gBus.asked.empty(), !c.libraryThere);
  }
}

// The loader proper: the installed libsystemd offers every call; a library that is not there is named.
TEST(LoadSdBus, ResolvesEveryCallOrSaysWhyNot) {
  std::string why;
  // A library that cannot be loaded is named in the reason.
  EXPECT_EQ(LoadSdBus(why, "libsystemd-not-installed.so.0"), nullptr);
  EXPECT_NE(why.find("libsystemd-not-installed.so.0"), std::string::npos) << why;
  why.clear();
  // libc loads but lacks the first symbol looked up, and the reason names the library and that
  // symbol.
  EXPECT_EQ(LoadSdBus(why, "libc.so.6"), nullptr);
  EXPECT_EQ(why, "libc.so.6: no sd_bus_open_system");
  why.clear();
  const auto calls = LoadSdBus(why);
  // Machines without libsystemd skip the rest, with the loader's reason.
  if (calls == nullptr) {
    GTEST_SKIP() << why;
  }
  // Each of the six calls must be resolved; a single null one would fail only here.
  for (const void *call :
       {reinterpret_cast<const void *>(calls->openSystem),
        reinterpret_cast<const void *>(calls->setMethodCallTimeout),
        reinterpret_cast<const void *>(calls->getPropertyTrivial),
        reinterpret_cast<const void *>(calls->callMethod), reinterpret_cast<const void *>(calls->errorFree),
        reinterpret_cast<const void *>(calls->flushCloseUnref)}) {
    EXPECT_NE(call, nullptr);
  }
}

} // namespace
} // namespace kvb::test
