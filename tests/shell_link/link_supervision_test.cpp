// The timer's tick, tab changes, the port ring and the Connect/Disconnect button against a simulated
// controller behind the fake bus library; the tick count is injected.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/para_list.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/core/port_connect.h"
#include "shell/gui/para_table.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"
#include "tests/support/queue_event_target.h"
#include "timeswitch/core/program_store.h"

namespace {

using testbed::WindowTestBed;

constexpr int kSerialControl = 37;
constexpr int kDoorCycleControl = 38;

class LinkSupervision : public ::testing::Test {
protected:
  sim::SimController controller;
  WindowTestBed bed{&controller};

  void SetActiveTab(int panel) { ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, panel); }
};

std::string ShownText(int control) {
  std::string text;
  ui::GetCtrlVal(Win().handle, control, text);
  return text;
}

TEST_F(LinkSupervision, TickWithoutConnectedPortDoesNothing) {
  Main().subscribed = 0;
  fake::ClearSent();
  bed.Tick();
  EXPECT_TRUE(fake::Sent().empty()) << "no presence poll before the port is connected";
}

TEST_F(LinkSupervision, BusyTickWithNothingQueuedTakesNoLockAndSendsNothing) {
  // Another thread holds both locks for the whole tick: a tick that took one would never return.
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread holder([&] {
    EXPECT_EQ(ui::CmtGetLock(WinLocks().lockPollHandleG), ui::LOCK_OK);
    EXPECT_EQ(ui::CmtGetLock(WinLocks().lockHandleG), ui::LOCK_OK);
    {
      std::lock_guard lock(mutex);
      held = true;
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
    EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
    EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockPollHandleG), ui::LOCK_OK);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  Main().ctr_comm = 1;
  Main().ctr_comm_was = CTR_COMM_NONE;
  fake::ClearSent();
  bed.Tick();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_TRUE(fake::Sent().empty());
}

TEST_F(LinkSupervision, PresencePollRunsOnlyWhenMoreThan200msHavePassed) {
  struct Step {
    uint32_t tick;
    int pings;
  };
  // From 1000: a poll; +150 and +200: none; +201 after that poll: the next.
  const Step steps[] = {{1000, 1}, {1150, 0}, {1200, 0}, {1201, 1}, {1401, 0}, {1402, 1}};
  for (const Step &step : steps) {
    fake::ClearSent();
    bed.tick = step.tick;
    HandleTimer(Win().AsyncTimerS, ui::EVENT_TIMER_TICK, nullptr, 0, 0);
    bed.link.loop.Drain();
    EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::PingCtr), step.pings) << "tick " << step.tick;
  }
}

TEST_F(LinkSupervision, WindowExchangeStartedDuringTheTickKeepsTheTickOffTheBus) {
  // The tick has passed its busy check and waits for the bus lock, which the window holds while it
  // starts a door command: the tick must not send, or the command's reply would be taken for its own.
  Main().ctr_present = 1;
  EXPECT_EQ(ui::CmtGetLock(WinLocks().lockHandleG), ui::LOCK_OK);
  fake::ClearSent();
  std::thread timer([&] { bed.Tick(); });
  for (;;) { // until the tick holds the poll lock
    int obtained = 0;
    EXPECT_EQ(ui::CmtTryToGetLock(WinLocks().lockPollHandleG, &obtained), ui::LOCK_OK);
    if (obtained == 0) {
      break;
    }
    EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockPollHandleG), ui::LOCK_OK);
    std::this_thread::yield();
  }
  setWinEvent(WINEVENT_DOOR_COMMAND);
  EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
  timer.join();
  EXPECT_TRUE(fake::Sent().empty()) << "no ping, no version, no tab poll";
  EXPECT_EQ(Main().ctr_present, 1) << "a skipped poll says nothing about the controller";
  setWinEvent(WINEVENT_NONE);
  fake::ClearSent();
  bed.Tick();
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::PingCtr), 1) << "the next tick polls again";
}

TEST_F(LinkSupervision, OtherEventsThanTheTickAreIgnored) {
  fake::ClearSent();
  HandleTimer(Win().AsyncTimerS, ui::EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_TRUE(fake::Sent().empty());
}

struct PresenceCase {
  const char *name;
  int busyPings;
  int silentPings;
  int mobile;
  int present;
  int timeout;
};

class PresencePoll : public LinkSupervision, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresencePoll, AnswerDecidesPresenceAndReplyTimeout) {
  const PresenceCase &c = GetParam();
  Settings().slParaTimeoutG = 700;
  EnableMobilenetwork(c.mobile);
  SetBusPrtlState(-1, 0);
  if (c.busyPings > 0) {
    controller.InjectBusy(c.busyPings, CtrCommand::PingCtr);
  }
  if (c.silentPings > 0) {
    controller.InjectNoAnswer(c.silentPings, CtrCommand::PingCtr);
  }
  bed.Tick();
  EXPECT_EQ(Main().ctr_present.load(), c.present);
  EXPECT_EQ(GetEventTimeout(), c.timeout);
  if (c.present == 1) {
    EXPECT_STREQ(Link().Data().info_version_ctr, "KD9M V3.12 SIM")
        << "the version is read when the controller appears";
  } else {
    EXPECT_EQ(GetBusPrtlState(PRTL_LCD), 1) << "every optional request counts as supported again";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, PresencePoll,
                         ::testing::Values(PresenceCase{"answer", 0, 0, 0, 1, 700},
                                           PresenceCase{"busy", 1, 0, 0, 1, 700},
                                           PresenceCase{"silent", 0, 1, 0, 0, 100},
                                           PresenceCase{"silent_mobile", 0, 1, 1, 0, 10000}),
                         [](const auto &info) { return std::string(info.param.name); });

// A controller that has gone: the library reports each lost reply at once, so the reply time-out no
// longer spaces the polls. On the door-control tab (a tick every 50 ms) the gone controller gets only
// the presence poll, and that no more often than its absent reply time-out; once it answers again the
// tab's poll resumes on the same tick.
class AbsentController : public ::testing::TestWithParam<int> {
protected:
  // The controller, or nobody while it is gone; it may also lose its next presence-poll replies.
  class Switchable final : public sim::Responder {
  public:
    std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
      if (gone || (request.cmd == CtrCommand::PingCtr && lostPings.fetch_sub(1) > 0)) {
        return std::nullopt;
      }
      return controller.Answer(request);
    }
    sim::SimController controller;
    std::atomic<bool> gone{false};
    std::atomic<int> lostPings{0};
  };
  std::atomic<int> doorPolls{0};

  // The door-control tab, its poll counted, with a present controller on a line that reports lost
  // replies.
  void StartOnTheDoorControlTab() {
    EnableMobilenetwork(GetParam());
    fake::SetReportLostReplies(true);
    WindowHooks hooks;
    hooks.timerDC = [this] {
      ++doorPolls;
      (void)GetLCD(); // a lost reply is what the poll is made for
    };
    SetWindowHooks(hooks);
    SetActiveTab(Win().doorcontrol_handleG);
    bed.Tick();
    ASSERT_EQ(Main().ctr_present.load(), 1);
    ASSERT_EQ(doorPolls.load(), 1);
  }
  void TearDown() override { fake::SetReportLostReplies(false); }

  // One tick of the door-control tab's timer, 50 ms after the last.
  void FastTick() {
    bed.tick += 50;
    HandleTimer(Win().AsyncTimerS, ui::EVENT_TIMER_TICK, nullptr, 0, 0);
    bed.link.loop.Drain();
  }
  Switchable line;
  WindowTestBed bed{&line};

  void SetActiveTab(int panel) { ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, panel); }
};

TEST_P(AbsentController, IsPolledNoMoreOftenThanItsAbsentTimeoutAllows) {
  const int mobile = GetParam();
  const uint32_t spacing = mobile != 0 ? 10000 : 201; // the poll's own 200 ms bound the plain one
  StartOnTheDoorControlTab();

  line.gone = true;
  // Until a presence poll goes unanswered the controller counts as present and its tab is polled.
  for (int i = 0; i < 10 && Main().ctr_present.load() == 1; ++i) {
    FastTick();
  }
  ASSERT_EQ(Main().ctr_present.load(), 0);
  std::vector<uint32_t> pings{bed.tick.load()};
  doorPolls = 0;
  fake::ClearSent();
  for (int i = 0; i < 600; ++i) { // 30 s
    const int before = WindowTestBed::SentOf(CtrCommand::PingCtr);
    FastTick();
    if (WindowTestBed::SentOf(CtrCommand::PingCtr) != before) {
      pings.push_back(bed.tick);
    }
  }
  EXPECT_EQ(Main().ctr_present.load(), 0);
  EXPECT_EQ(doorPolls.load(), 0);
  EXPECT_EQ(fake::Sent().size(), pings.size() - 1) << "nothing but the presence poll";
  ASSERT_GE(pings.size(), mobile != 0 ? 3u : 100u) << "the controller is still looked for";
  // The controller that went unanswered while present is asked again at the next poll; from then on
  // it counts as gone.
  EXPECT_EQ(pings[1] - pings[0], 250u);
  for (size_t i = 2; i < pings.size(); ++i) {
    EXPECT_GE(pings[i] - pings[i - 1], spacing) << "poll " << i;
  }

  line.gone = false;
  fake::ClearSent();
  uint32_t waited = 0;
  while (Main().ctr_present.load() == 0 && waited <= spacing + 50) {
    waited += 50;
    FastTick();
  }
  EXPECT_EQ(Main().ctr_present.load(), 1) << "found again within one absent time-out";
  EXPECT_EQ(doorPolls.load(), 1) << "the tab's poll resumed on the tick that found it";
}

// One lost poll of a controller that answers the tab's requests is a lost reply, not a lost controller:
// the window keeps showing it present and asks again at the next presence poll. A second lost poll in a
// row makes it absent.
TEST_P(AbsentController, OneLostPollOfAControllerThatAnswersLeavesItPresent) {
  StartOnTheDoorControlTab();
  struct Case {
    int lostPings;
    bool staysPresent;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.lostPings);
    ASSERT_EQ(Main().ctr_present.load(), 1);
    const int pingsBefore = WindowTestBed::SentOf(CtrCommand::PingCtr);
    line.lostPings = c.lostPings;
    bool wentAbsent = false;
    while (WindowTestBed::SentOf(CtrCommand::PingCtr) - pingsBefore < c.lostPings + 1) {
      FastTick();
      wentAbsent = wentAbsent || Main().ctr_present.load() == 0;
    }
    EXPECT_EQ(wentAbsent, !c.staysPresent);
    EXPECT_EQ(Main().ctr_present.load(), 1) << "present again, or still, once a poll is answered";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, AbsentController, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param != 0 ? "mobile" : "plain"; });

// A line that goes away (a hung-up port: the library drops its queued frame, 501) makes the controller
// absent like a silent presence poll, with the short reply time-out: the requests of the next tick
// must not hold the timer, and Quit behind it, for a whole configured time-out per attempt.
class LostLink : public LinkSupervision, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(LostLink, LeavesTheControllerAbsentWithTheShortReplyTimeout) {
  const PresenceCase &c = GetParam();
  Settings().slParaTimeoutG = 700;
  EnableMobilenetwork(c.mobile);
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 1);
  ASSERT_EQ(GetEventTimeout(), 700);
  const auto port = static_cast<uint32_t>(GetComPort());
  bed.link.loop.Run(
      [&] { KVBConnectEventFunction(KVB_EVENT_ERROR, (KVB_ERROR_QUEUE_DROPPED << 16) | port); });
  EXPECT_EQ(Main().ctr_present.load(), 0);
  EXPECT_EQ(GetEventTimeout(), c.timeout);
}

INSTANTIATE_TEST_SUITE_P(Modes, LostLink,
                         ::testing::Values(PresenceCase{"plain", 0, 0, 0, 0, 100},
                                           PresenceCase{"mobile", 0, 0, 1, 0, 10000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkSupervision, FirstTickOnParametrisationTabEntersParametrisation) {
  SetActiveTab(Win().adjustor_handleG);
  ASSERT_FALSE(controller.InParametrisation());
  bed.Tick();
  EXPECT_TRUE(controller.InParametrisation());
  EXPECT_DOUBLE_EQ(WindowTestBed::TimerInterval(), 1.0);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kSerialControl, ui::ATTR_DIMMED), 0);
}

TEST_F(LinkSupervision, EnteringAndLeavingParametrisationTriesFourTimes) {
  controller.InjectNoAnswer(100, CtrCommand::EnterPara);
  controller.InjectNoAnswer(100, CtrCommand::LeavePara);
  fake::ClearSent();
  TabChanged(Win().adjustor_handleG, 0);
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::EnterPara), 4);
  fake::ClearSent();
  TabChanged(Win().doorcontrol_handleG, Win().adjustor_handleG);
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::LeavePara), 4);
}

TEST_F(LinkSupervision, DoorControlTabSpeedsUpTheTimerAndLeavingItClearsItsDisplays) {
  int initDC = 0;
  WindowHooks hooks;
  hooks.initDC = [&] { ++initDC; };
  SetWindowHooks(hooks);
  controller.SetParametrisation(true);
  SetActiveTab(Win().doorcontrol_handleG);
  bed.Tick();
  EXPECT_FALSE(controller.InParametrisation()) << "the door-control tab leaves parametrisation mode";
  EXPECT_DOUBLE_EQ(WindowTestBed::TimerInterval(), 0.05);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kSerialControl, ui::ATTR_DIMMED), 1);
  EXPECT_EQ(initDC, 0);

  SetActiveTab(Win().adjustor_handleG);
  bed.Tick();
  EXPECT_EQ(initDC, 1);
  EXPECT_TRUE(controller.InParametrisation());
  EXPECT_DOUBLE_EQ(WindowTestBed::TimerInterval(), 1.0);
}

TEST_F(LinkSupervision, TimeSwitchTabSwitchesTimeSwitchModeOnAndOff) {
  SetActiveTab(Win().timeswitch_handleG);
  bed.Tick();
  EXPECT_EQ(GetFlagTS(), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kSerialControl, ui::ATTR_DIMMED), 1);
  SetActiveTab(Win().adjustor_handleG);
  bed.Tick();
  EXPECT_EQ(GetFlagTS(), 0);
}

// The rotating poll: door cycles, serial number, password level.
TEST_F(LinkSupervision, RotatingPollShowsDoorCyclesSerialNumberAndLevel) {
  SetActiveTab(Win().adjustor_handleG);
  bed.Tick(); // door cycles
  unsigned cycles = 0;
  ui::GetCtrlVal(Win().handle, kDoorCycleControl, cycles);
  EXPECT_EQ(cycles, controller.DoorCycles());
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kDoorCycleControl, ui::ATTR_VISIBLE), 1);

  bed.Tick(); // serial number
  unsigned serialNumber = 0;
  ui::GetCtrlVal(Win().handle, kSerialControl, serialNumber);
  EXPECT_EQ(serialNumber, 20240815u);
  EXPECT_EQ(Win().ulSerNumG.load(), 20240815u);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kSerialControl, ui::ATTR_VISIBLE), 1);

  controller.SetPasswordLevel(2);
  fake::ClearSent();
  bed.Tick(); // password level
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::GetParaLevel), 1);
  EXPECT_STREQ(Link().Data().paralevel, "2");
}

TEST_F(LinkSupervision, DoorCyclePollWithoutAnswerHidesTheCounter) {
  SetActiveTab(Win().adjustor_handleG);
  bed.Tick();
  ASSERT_EQ(WindowTestBed::Attribute(Win().handle, kDoorCycleControl, ui::ATTR_VISIBLE), 1);
  bed.Tick();
  bed.Tick();
  controller.SetNotSupported(CtrCommand::GetDoorCycles, true);
  bed.Tick();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kDoorCycleControl, ui::ATTR_VISIBLE), 0);
}

// The reply comes through the dispatcher's one-shot slot: the list keeps every entry of its own, even
// one with the serial number's own number at its end.
TEST_F(LinkSupervision, SerialNumberPollLeavesTheParameterListAlone) {
  Win().pcok = 1; // a held set: the refreshes keep the list
  ClearParaList();
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x100, "7")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x927, "555")));
  SetActiveTab(Win().adjustor_handleG);
  bed.Tick();
  bed.Tick();
  ASSERT_EQ(GetCurrentParaCount(), 2);
  EXPECT_STREQ(GetParaFromList(1).value, "555");
  EXPECT_EQ(Win().ulSerNumG.load(), 20240815u);
}

struct SerialFault {
  const char *name;
  std::string value; // the simulated P.927
  bool wrongNumber;
};

class SerialNumberReply : public ::testing::TestWithParam<SerialFault> {};

TEST_P(SerialNumberReply, UnusableReplyHidesTheSerialNumber) {
  const SerialFault &fault = GetParam();
  auto table = sim::BuiltInParameters();
  for (auto &parameter : table) {
    if (parameter.number == 0x927) {
      parameter.value = fault.value;
    }
  }
  sim::SimController controller(table);
  WindowTestBed bed(&controller);
  ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, Win().adjustor_handleG);
  ui::SetCtrlAttribute(Win().handle, kSerialControl, ui::ATTR_VISIBLE, 1);
  bed.Tick();
  if (fault.wrongNumber) {
    controller.InjectWrongNumber(1);
  }
  bed.Tick();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kSerialControl, ui::ATTR_VISIBLE), 0);
  EXPECT_EQ(GetCurrentParaCount(), 0) << "no reply reaches the list";
}

INSTANTIATE_TEST_SUITE_P(Faults, SerialNumberReply,
                         ::testing::Values(SerialFault{"value_too_long", "123456789012", false},
                                           SerialFault{"other_parameter", "4711", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Port ring and Connect/Disconnect ------------------------------------------------------------

class PortRing : public LinkSupervision {
protected:
  void SetUp() override {
    // Start from a closed port with both ports in the ring.
    (void)DisconnectBus(0); // closed, or never opened
    Main().subscribed = 0;
    bed.link.loop.Drain();
    bed.views.Link().AddPortToRing("COM1", 0);
    bed.views.Link().AddPortToRing("COM2", 1);
    SetPortConnector([this](int32_t id) { return ConnectAndReport(id); });
  }
  // The manual clock ends the wait for the library's report at once: the report is handled first, as
  // it comes long before the real wait ends.
  int32_t ConnectAndReport(int32_t id) {
    const int32_t result = KVB_connectEvent(id, bed.link.loop.Handle(), fake::UiLoop::kMessage);
    bed.link.loop.Drain();
    return result;
  }
  void Choose(int index) {
    ui::SetCtrlIndex(Win().handle, 3, index);
    HandleComPort(Win().handle, 3, ui::EVENT_COMMIT, nullptr, 0, 0);
  }
  static int RingIndex() {
    int index = -1;
    ui::GetCtrlIndex(Win().handle, 3, index);
    return index;
  }
};

TEST_F(PortRing, RefusedConnectIsReportedAtOnceAndTheSamePortCanBeChosenAgain) {
  int attempts = 0;
  SetPortConnector([&](int32_t id) {
    if (++attempts == 1) {
      return -200;
    }
    return KVB_connectEvent(id, bed.link.loop.Handle(), fake::UiLoop::kMessage);
  });
  Choose(1);
  EXPECT_EQ(bed.Popups(), std::vector<std::string>{"Could not open port!"}) << "reported before any wait";
  EXPECT_EQ(RingIndex(), 0);
  Choose(1);
  JoinLinkThreads();
  bed.link.loop.Drain();
  EXPECT_EQ(Main().subscribed.load(), 1);
  EXPECT_EQ(attempts, 2);
}

// Another program holds the port: the library's reason reaches the popup at once.
TEST_F(PortRing, APortInUseIsToldAtOnce) {
  sk::test::QueueEventTarget other;
  ASSERT_EQ(KVB_connectEvent(0, other.Handle(), 0xC000), 0); // the fake's one port is now taken
  SetPortConnector(
      [this](int32_t id) { return ConnectPortThrough(id, bed.link.loop.Handle(), fake::UiLoop::kMessage); });
  Choose(1);
  EXPECT_EQ(bed.Popups(),
            std::vector<std::string>{"Could not open port! The port is in use by another program."})
      << "reported before any wait";
  EXPECT_EQ(RingIndex(), 0);
  (void)KVB_disconnect(0); // the other program lets go of the port, where it still holds it
}

TEST_F(PortRing, PortThatDoesNotOpenWithinTheWaitIsReported) {
  SetPortConnector([](int32_t) { return 0; }); // accepted, but never reported connected
  Choose(1);
  JoinLinkThreads();
  EXPECT_EQ(bed.Popups(), std::vector<std::string>{"Could not open port!"});
  EXPECT_EQ(RingIndex(), 0);
}

TEST_F(PortRing, NoPortItemWhileConnectedClosesThePortAndDimsConnect) {
  Choose(1);
  JoinLinkThreads();
  bed.link.loop.Drain();
  ASSERT_EQ(Main().subscribed.load(), 1);
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1);
  const int before = fake::Disconnects();
  Choose(0);
  EXPECT_EQ(fake::Disconnects(), before + 1);
  EXPECT_EQ(Main().subscribed.load(), 0);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 36, ui::ATTR_DIMMED), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 31, ui::ATTR_VISIBLE), 0);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 0);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1.0) << "the timer runs again after the change";
}

// An adapter pulled out with the controller behind it and put back: the ring shows its port again, and
// the first Connect opens it.
TEST_F(PortRing, FirstConnectAfterTheLostPortCameBackReconnects) {
  Choose(1);
  JoinLinkThreads();
  bed.link.loop.Drain();
  ASSERT_EQ(Main().subscribed.load(), 1);
  bed.link.loop.Run([] { KVBConnectEventFunction(KVB_EVENT_PORT_LOST, 0); });
  ASSERT_EQ(Main().subscribed.load(), 0);
  bed.link.loop.Run([] { KVBConnectEventFunction(KVB_EVENT_PORT_NEW, 0); });
  int shown = -1;
  ui::GetCtrlVal(Win().handle, 3, shown);
  ASSERT_EQ(shown, 0) << "the ring shows the port that came back";
  ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Connect");
  HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0);
  JoinLinkThreads();
  bed.link.loop.Drain();
  EXPECT_EQ(Main().subscribed.load(), 1) << "Connect left the port closed";
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1.0);
  EXPECT_TRUE(bed.Popups().empty());
}

// A line the library took for bus master while the controller was silent stays so until the bus is
// detected again: Connect on the open port does that, as choosing the port again does.
TEST_F(PortRing, ConnectOnAnOpenPortDetectsTheBusAfresh) {
  fake::SetBusType(2); // "Busmaster"
  Choose(1);
  JoinLinkThreads();
  bed.link.loop.Drain();
  ASSERT_EQ(Main().subscribed.load(), 1);
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 1);
  ASSERT_EQ(ShownText(32), "Busmaster");
  controller.InjectNoAnswer(2, CtrCommand::PingCtr); // two polls in a row: the controller is lost
  bed.Tick();
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 0);

  fake::SetBusType(1); // the controller's bus is back
  std::vector<int32_t> connected;
  SetPortConnector([&](int32_t id) {
    connected.push_back(id);
    return ConnectAndReport(id);
  });
  const int before = fake::Disconnects();
  ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Connect");
  HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0);
  JoinLinkThreads();
  bed.link.loop.Drain();
  EXPECT_EQ(fake::Disconnects(), before + 1);
  EXPECT_EQ(connected, std::vector<int32_t>{0}) << "the port was not taken again";
  ASSERT_EQ(Main().subscribed.load(), 1);
  EXPECT_EQ(RingIndex(), 1) << "the ring keeps the port";
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 1);
  EXPECT_EQ(ShownText(32), "Slave");
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1.0);
  EXPECT_TRUE(bed.Popups().empty());
}

TEST_F(LinkSupervision, ConnectButtonStartsTheTimer) {
  ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Connect");
  HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1.0);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 36, ui::ATTR_DIMMED), 1);
}

TEST_F(LinkSupervision, DisconnectFromSilentControllerSendsLeaveTwiceAndEndsWindowEventMode) {
  Main().ctr_present = 1;
  setWinEvent(WINEVENT_PASSWORD);
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1);
  controller.InjectNoAnswer(10, CtrCommand::LeavePara);
  fake::ClearSent();
  ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Disconnect");
  HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0);
  JoinLinkThreads();
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::LeavePara), 2);
  EXPECT_EQ(Main().ctr_present.load(), 0);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 0.0) << "the timer stays off until Connect";
  EXPECT_EQ(Main().subscribed.load(), 1) << "the port stays open";
}

TEST_F(LinkSupervision, BusTypeIsShownAgainAfterEveryConnect) {
  fake::SetBusType(1);
  SetActiveTab(Win().adjustor_handleG);
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 1);
  for (int round = 0; round < 2; ++round) {
    ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Disconnect");
    HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0);
    JoinLinkThreads();
    EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 0) << "round " << round;

    HandleConnectButton(Win().handle, 36, ui::EVENT_COMMIT, nullptr, 0, 0); // labelled "Connect" now
    bed.Tick();
    ASSERT_EQ(Main().ctr_present.load(), 1);
    EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 31, ui::ATTR_VISIBLE), 1) << "round " << round;
    EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 1) << "round " << round;
    EXPECT_EQ(ShownText(32), "Slave") << "round " << round;
  }
}

TEST_F(LinkSupervision, BusTypeComesBackWithAControllerThatWasLost) {
  fake::SetBusType(3);
  bed.Tick();
  controller.InjectNoAnswer(2, CtrCommand::PingCtr); // two polls in a row: the controller is lost
  bed.Tick();
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 0);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 0);
  bed.Tick();
  ASSERT_EQ(Main().ctr_present.load(), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 32, ui::ATTR_VISIBLE), 1);
  EXPECT_EQ(ShownText(32), "DESA 9600");
}

TEST_F(LinkSupervision, QueuedTransferRunsOnTheNextTickWithoutPolling) {
  int reads = 0;
  WindowHooks hooks;
  hooks.readTimeTable = [&] { ++reads; };
  SetWindowHooks(hooks);
  Main().ctr_comm = 1;
  Main().ctr_comm_was = CTR_COMM_READ_TIME_TABLE;
  fake::ClearSent();
  bed.Tick();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE) << "cleared before the transfer runs";
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::PingCtr), 0);
  bed.Tick();
  EXPECT_EQ(reads, 1) << "a transfer runs once";
}

// A transfer that writes to the controller cannot be cut by Disconnect: the button is dimmed while a
// time-switch transfer runs, as it is for a parameter one, and given back after it.
TEST_F(LinkSupervision, DisconnectIsDimmedWhileATimeSwitchTransferRuns) {
  for (const CtrCommRequest request : {CTR_COMM_WRITE_TIME_TABLE, CTR_COMM_READ_TIME_TABLE}) {
    SCOPED_TRACE(request);
    int dimmedDuring = -1;
    WindowHooks hooks;
    hooks.readTimeTable = hooks.writeTimeTable = [&] {
      dimmedDuring = WindowTestBed::Attribute(Win().handle, 36, ui::ATTR_DIMMED);
      SetCtrComm(0); // the transfer's own end
    };
    SetWindowHooks(hooks);
    bed.Tick();
    ASSERT_EQ(Main().ctr_present.load(), 1);
    Main().ctr_comm = 1;
    Main().ctr_comm_was = request;
    bed.Tick();
    EXPECT_EQ(dimmedDuring, 1);
    EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 36, ui::ATTR_DIMMED), 0) << "given back after it";
  }
}

} // namespace

namespace {

// Quit pressed while the tick runs a transfer: the port must not close under it.
TEST_F(LinkSupervision, QuitIsIgnoredWhileAQueuedTransferRuns) {
  int quitCalls = 0;
  int stillConnected = 0;
  WindowHooks hooks;
  hooks.writeTimeTable = [&] {
    ++quitCalls;
    HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
    stillConnected = Main().subscribed.load();
  };
  SetWindowHooks(hooks);
  Main().ctr_comm = 1;
  Main().ctr_comm_was = CTR_COMM_WRITE_TIME_TABLE;
  std::error_code error;
  std::filesystem::remove(ConfigWritePath(), error); // an earlier test's quit wrote it
  const int disconnects = fake::Disconnects();
  bed.Tick();
  ASSERT_EQ(quitCalls, 1);
  EXPECT_EQ(stillConnected, 1);
  EXPECT_EQ(fake::Disconnects(), disconnects);
  EXPECT_FALSE(std::filesystem::exists(ConfigWritePath())) << "no shutdown step ran";
}

} // namespace

namespace {

// Quit pressed as soon as a transfer shows its end, while the timer thread still returns from it: the
// quit waits for it and is carried out, not dropped (the program would stay open, Quit undimmed).
TEST_F(LinkSupervision, QuitJustAfterATransferShowedItsEndWaitsForItAndQuits) {
  std::atomic<bool> endShown{false};
  std::atomic<bool> returned{false};
  WindowHooks hooks;
  hooks.writeTimeTable = [&] {
    Main().ctr_comm = 0; // as the transfer's end does before it returns
    endShown = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    returned = true;
  };
  SetWindowHooks(hooks);
  Main().ctr_comm = 1;
  Main().ctr_comm_was = CTR_COMM_WRITE_TIME_TABLE;
  std::thread timer([] { HandleTimer(Win().AsyncTimerS, ui::EVENT_TIMER_TICK, nullptr, 0, 0); });
  while (!endShown) {
    std::this_thread::yield();
  }
  HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
  const bool returnedBeforeShutdown = returned;
  timer.join();
  EXPECT_TRUE(returnedBeforeShutdown) << "the port closed under the transfer";
  EXPECT_TRUE(std::filesystem::exists(ConfigWritePath())) << "the quit was dropped";
}

} // namespace

namespace {

// A transfer queued while no port is open (none chosen, the port closed, its connect refused) ends at
// the next tick with its message and gives the window back: nothing stays dimmed, Quit included.
TEST_F(LinkSupervision, QueuedListTransferWithoutAPortEndsWithItsMessageAndGivesTheWindowBack) {
  struct Case {
    const char *name;
    int (*button)(int, int, int, void *, int, int);
    const char *message;
  };
  const Case cases[] = {
      {"read", HandleCtrToPCButton, "An error occured while reading parameters from controller!"},
      {"write", HandlePCToCtrButton, "An error occured while writing parameters to controller!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FreeList(Lists().appListG);
    AppendNode(Lists().appListG, MakeParaEntry(0x0001, "10", 0));
    Win().needtosave = 0;
    Main().ctr_present = 1;
    Main().subscribed = 0;
    c.button(Win().adjustor_handleG, 4, ui::EVENT_COMMIT, nullptr, 0, 0);
    ASSERT_EQ(Main().ctr_comm.load(), 1);
    ASSERT_EQ(WindowTestBed::Attribute(Win().handle, 5, ui::ATTR_DIMMED), 1) << "Quit waits for the transfer";
    const size_t before = bed.Popups().size();
    bed.Tick();
    bed.link.loop.Drain();
    const auto popups = bed.Popups();
    ASSERT_GT(popups.size(), before) << "the transfer ended without a word";
    EXPECT_EQ(popups.back(), c.message);
    EXPECT_EQ(Main().ctr_comm.load(), 0);
    EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
    EXPECT_EQ(WindowTestBed::Attribute(Win().handle, 5, ui::ATTR_DIMMED), 0) << "Quit";
    bool tabDimmed = true;
    ui::EasyTab_GetTabDimmed(Win().handle, Win().tabCtrlG, Win().doorcontrol_handleG, tabDimmed);
    EXPECT_FALSE(tabDimmed) << "the other tabs";
  }
}

} // namespace
