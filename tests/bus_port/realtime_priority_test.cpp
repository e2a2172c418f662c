// The port thread's way to real-time priority, with the system's answers played by a fake: SCHED_FIFO
// within RLIMIT_RTPRIO, else RealtimeKit within its limits, else normal priority said once.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/src/realtime_priority.h"
#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

using Way = RealtimeOutcome::Way;

// What the system grants; every call that changes something is logged in order.
class FakeRealtime final : public RealtimeSystem {
public:
  // Serves as both the soft and hard RLIMIT_RTPRIO.
  uint64_t rtprio = 0;
  bool privileged = false; // CAP_SYS_NICE: any SCHED_FIFO priority
  Limit rttime{RealtimeSystem::kUnlimited, RealtimeSystem::kUnlimited};
  int rttimeError = 0;
  std::optional<Rtkit> rtkit;
  std::string rtkitAbsence; // why there is none; empty: RealtimeKit does not run
  // A non-empty message makes MakeThreadRealtime refuse with it.
  std::string rtkitRefusal;
  int lockError = 0;
  std::vector<std::string> log;

  Limit RtprioLimit() override { return {rtprio, rtprio}; }
  int SetFifo(int priority) override {
    log.push_back("fifo " + std::to_string(priority));
    // SetFifo succeeds when privileged or when the priority is within 1..rtprio; otherwise it
    // fails with EPERM, as an unprivileged sched_setscheduler would.
    return privileged || (priority >= 1 && static_cast<uint64_t>(priority) <= rtprio) ? 0 : EPERM;
  }
  Limit RttimeLimit() override { return rttime; }
  int SetRttimeLimit(Limit limit) override {
    log.push_back("rttime " + std::to_string(limit.soft) + "/" + std::to_string(limit.hard));
    // A failed change leaves the old limit, which matters for RealtimeKit's check below.
    if (rttimeError == 0) {
      rttime = limit;
    }
    return rttimeError;
  }
  std::optional<Rtkit> RealtimeKit(std::string &why) override {
    if (!rtkit) {
      why = rtkitAbsence;
    }
    return rtkit;
  }
  std::string MakeThreadRealtime(int priority) override {
    log.push_back("rtkit " + std::to_string(priority));
    // With no refusal scripted, a hard RLIMIT_RTTIME above rttimeUsecMax is refused, so a watchdog
    // that could not be lowered makes RealtimeKit refuse.
    if (rtkitRefusal.empty() && rtkit && rttime.hard > static_cast<uint64_t>(rtkit->rttimeUsecMax)) {
      return "RLIMIT_RTTIME too high"; // as RealtimeKit checks it
    }
    return rtkitRefusal;
  }
  int LockStack(std::size_t) override {
    log.push_back("lock");
    return lockError;
  }
};

// One scenario: how the fake is set up, and the expected way, priority, log of changes and text
// fragment.
struct Case {
  const char *name;
  void (*setUp)(FakeRealtime &);
  Way way;
  int priority;
  std::vector<std::string> log;
  const char *textHas;
};

// The logs show the order: the watchdog is first lowered to 200000/200000 unless it is already
// lower, then SCHED_FIFO is tried at the wanted 10, or at rtprio when that is below it (4 in the
// second case). RealtimeKit is asked only after that, and the stack is locked in every case.
const Case kCases[] = {
    {"rtprio granted by limits.d",
     [](FakeRealtime &s) { s.rtprio = 20; },
     Way::Fifo,
     10,
     {"rttime 200000/200000", "fifo 10", "lock"},
     "SCHED_FIFO 10, stack locked"},
    {"rtprio below the wanted priority",
     [](FakeRealtime &s) { s.rtprio = 4; },
     Way::Fifo,
     4,
     {"rttime 200000/200000", "fifo 4", "lock"},
     "SCHED_FIFO 4"},
    {"privileged without an rtprio limit",
     [](FakeRealtime &s) { s.privileged = true; },
     Way::Fifo,
     10,
     {"rttime 200000/200000", "fifo 10", "lock"},
     "SCHED_FIFO 10"},
    {"a watchdog already lower stays",
     [](FakeRealtime &s) {
       s.rtprio = 20;
       // An existing 50 000 µs watchdog is below 200 000 and is not raised, so the log has no
       // rttime entry.
       s.rttime = {50'000, 50'000};
     },
     Way::Fifo,
     10,
     {"fifo 10", "lock"},
     "SCHED_FIFO 10"},
    {"no rtprio, no RealtimeKit",
     [](FakeRealtime &) {},
     Way::None,
     0,
     {"rttime 200000/200000", "fifo 10", "lock"},
     "no real-time priority: SCHED_FIFO 10: Operation not permitted (RLIMIT_RTPRIO 0); RealtimeKit: not "
     "running"},
    {"RealtimeKit grants",
     [](FakeRealtime &s) {
       s.rtkit = RealtimeSystem::Rtkit{20, 200'000};
     },
     Way::RealtimeKit,
     10,
     {"rttime 200000/200000", "fifo 10", "rtkit 10", "lock"},
     "SCHED_FIFO 10 from RealtimeKit"},
    {"RealtimeKit with a lower ceiling and a shorter watchdog",
     [](FakeRealtime &s) {
       // RealtimeKit's 100 000 µs limit makes the watchdog be lowered a second time before asking,
       // and its ceiling of 5 caps the priority.
       s.rtkit = RealtimeSystem::Rtkit{5, 100'000};
     },
     Way::RealtimeKit,
     5,
     {"rttime 200000/200000", "fifo 10", "rttime 100000/100000", "rtkit 5", "lock"},
     "SCHED_FIFO 5 from RealtimeKit"},
    {"RealtimeKit refuses",
     [](FakeRealtime &s) {
       s.rtkit = RealtimeSystem::Rtkit{20, 200'000};
       s.rtkitRefusal = "Operation not permitted";
     },
     Way::None,
     0,
     {"rttime 200000/200000", "fifo 10", "rtkit 10", "lock"},
     "; RealtimeKit 10: Operation not permitted"},
    {"the watchdog cannot be set, so RealtimeKit refuses",
     [](FakeRealtime &s) {
       s.rtkit = RealtimeSystem::Rtkit{20, 200'000};
       // Both lowerings fail, so the limit stays unlimited, which is above 200 000, and the fake
       // RealtimeKit refuses. The text gives both the refusal and the errno of the failed setting.
       s.rttimeError = EPERM;
     },
     Way::None,
     0,
     {"rttime 200000/200000", "fifo 10", "rttime 200000/200000", "rtkit 10", "lock"},
     "RealtimeKit 10: RLIMIT_RTTIME too high (RLIMIT_RTTIME: Operation not permitted)"},
    {"RealtimeKit grants no priority",
     [](FakeRealtime &s) {
       // A ceiling of 0 means nothing is asked, so there is no rtkit entry in the log.
       s.rtkit = RealtimeSystem::Rtkit{0, 200'000};
     },
     Way::None,
     0,
     {"rttime 200000/200000", "fifo 10", "lock"},
     "RealtimeKit: grants no priority"},
    {"the stack cannot be locked",
     [](FakeRealtime &s) {
       s.rtprio = 20;
       // The priority is kept even though the stack lock failed; the outcome marks the stack as
       // not locked and gives the reason.
       s.lockError = ENOMEM;
     },
     Way::Fifo,
     10,
     {"rttime 200000/200000", "fifo 10", "lock"},
     "SCHED_FIFO 10, stack not locked: Cannot allocate memory"},
};

TEST(RealtimePriority, TakesTheFirstWayTheSystemGrants) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    FakeRealtime system;
    c.setUp(system);
    const RealtimeOutcome outcome = MakeRealtime(system, 10);
    EXPECT_EQ(outcome.way, c.way);
    EXPECT_EQ(outcome.priority, c.priority);
    EXPECT_EQ(system.log, c.log);
    EXPECT_NE(outcome.text.find(c.textHas), std::string::npos) << outcome.text;
    // stackLocked must follow the lock result in every case, including those where no priority was
    // granted.
    EXPECT_EQ(outcome.stackLocked, system.lockError == 0);
  }
}

// On this machine, in a thread of its own (SCHED_FIFO and the locked stack end with it): whatever the
// system grants, the outcome says what it is.
TEST(RealtimePriority, TheSystemsAnswerIsDescribed) {
  RealtimeOutcome outcome;
  // A thread of its own, so any SCHED_FIFO priority and locked stack the real system grants end
  // with that thread.
  std::thread([&] {
    const auto system = MakeSystemRealtime();
    outcome = MakeRealtime(*system, 10);
  }).join();
  EXPECT_FALSE(outcome.text.empty());
  // The outcome is Way::None exactly when its text starts with "no real-time priority".
  EXPECT_EQ(outcome.way == Way::None, outcome.text.starts_with("no real-time priority")) << outcome.text;
}

// A port thread without real-time priority tells its connection once, after KVB_EVENT_CONNECTED; one
// that has it says nothing.
TEST_F(PortFixture, APortThreadWithoutRealtimePriorityPostsItOnce) {
  for (const bool granted : {false, true}) {
    SCOPED_TRACE(granted);
    FakeRealtime system;
    system.rtprio = granted ? 20 : 0;
    connect(KVB_BUS_MASTER);
    // The fake is given before Resume, so the port thread asks it, not the real system.
    port->SetRealtimeSystem(&system);
    port->SetMaxReadWaitMs(5);
    events_();
    port->Resume();
    const auto first = events.WaitNext(2s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->wParam, static_cast<uint32_t>(KVB_EVENT_CONNECTED));
    // Lets any status event that follows KVB_EVENT_CONNECTED arrive before the port shuts down.
    std::this_thread::sleep_for(50ms);
    port->ShutDown();
    const auto later = events_();
    // Among the events after connecting, the no-real-time status appears once without a grant and
    // never with one.
    const auto told = std::count(later.begin(), later.end(), Status(KVB_STATUS_NO_REALTIME));
    EXPECT_EQ(told, granted ? 0 : 1);
    // Destroys this port before the next round connects a new one.
    port.reset();
  }
}

} // namespace
} // namespace kvb::test
