// The virtual door buttons: what the controller receives on mouse down, release and keyboard use, and
// how busy and other replies end the door command's window-event mode.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "protocol/ctr_link.h"
#include "protocol/send_slot.h"
#include "shell/gui/door_control_send.h"
#include "tests/shell_door_control/door_control_fixture.h"

namespace {

using door_test::DoorControlTest;

constexpr uint8_t kSetCommand = 0x72;
using Frames = std::vector<std::vector<uint8_t>>;

struct ButtonCase {
  const char *name;
  int control;
  uint8_t pressed;
  uint8_t released;
};

class DoorButtons : public DoorControlTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(DoorButtons, MouseSendsPressOnDownAndReleaseOnUp) {
  Event(GetParam().control, ui::EVENT_LEFT_CLICK);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}}));
  EXPECT_EQ(controller.LastDoorCommand(), GetParam().pressed);
  Event(GetParam().control, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}, {GetParam().released}}));
  EXPECT_EQ(controller.LastDoorCommand(), GetParam().released);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0) << "the acknowledge ends the window's busy state";
}

TEST_P(DoorButtons, KeyboardReleaseSendsPressAndReleaseOneAfterTheOther) {
  Event(GetParam().control, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}, {GetParam().released}}));
  // The next click is a mouse click again: the release above cleared the held state.
  fake::ClearSent();
  Event(GetParam().control, ui::EVENT_LEFT_CLICK);
  Event(GetParam().control, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}, {GetParam().released}}));
}

// The pointer leaves the button before the mouse button is let go: no commit comes, and the release goes
// out when the pointer leaves; back on the button it is pressed again and its commit releases it.
TEST_P(DoorButtons, DraggedOffTheButtonSendsTheReleaseAtOnce) {
  Event(GetParam().control, ui::EVENT_LEFT_CLICK);
  Event(GetParam().control, ui::EVENT_LEFT_CLICK_UP);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}, {GetParam().released}}));
  EXPECT_EQ(controller.LastDoorCommand(), GetParam().released) << "the door is not held";
  fake::ClearSent();
  Event(GetParam().control, ui::EVENT_LEFT_CLICK);
  Event(GetParam().control, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{GetParam().pressed}, {GetParam().released}}));
  // A second leave without a press sends nothing.
  fake::ClearSent();
  Event(GetParam().control, ui::EVENT_LEFT_CLICK_UP);
  EXPECT_TRUE(SentData(kSetCommand).empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, DoorButtons,
                         ::testing::Values(ButtonCase{"Open", 3, 0x11, 0x10},
                                           ButtonCase{"Stop", 4, 0x22, 0x20},
                                           ButtonCase{"Close", 5, 0x44, 0x40}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DoorControlTest, ButtonsSendNothingWithoutController) {
  Main().ctr_present = 0;
  Event(5, ui::EVENT_LEFT_CLICK);
  Event(5, ui::EVENT_COMMIT);
  Event(3, ui::EVENT_COMMIT);
  EXPECT_TRUE(SentData(kSetCommand).empty());
  // Held was still cleared: with the controller back a keyboard release sends both.
  Main().ctr_present = 1;
  Event(5, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{0x44}, {0x40}}));
}

TEST_F(DoorControlTest, OtherEventsOfTheButtonsDoNothing) {
  for (const int event : {ui::EVENT_VAL_CHANGED, ui::EVENT_RIGHT_CLICK, ui::EVENT_GOT_FOCUS}) {
    Event(4, event);
  }
  EXPECT_TRUE(SentData(kSetCommand).empty());
}

TEST_F(DoorControlTest, BusyRepliesRepeatTheLastByteUntilAcknowledged) {
  controller.InjectBusy(3, kSetCommand);
  Event(5, ui::EVENT_LEFT_CLICK);
  EXPECT_EQ(SentData(kSetCommand), Frames(4, {0x44}));
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(controller.LastDoorCommand(), 0x44);
}

TEST_F(DoorControlTest, ThirtiethBusyReplyDropsTheCommandSilently) {
  controller.InjectBusy(100, kSetCommand);
  Event(3, ui::EVENT_LEFT_CLICK);
  EXPECT_EQ(SentData(kSetCommand).size(), 30u) << "the first send and 29 repeats";
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  EXPECT_TRUE(bed.Popups().empty());
  // A new command starts counting afresh.
  fake::ClearSent();
  Event(3, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand).size(), 30u);
}

TEST_F(DoorControlTest, NotSupportedReplyEndsTheModeAtOnce) {
  controller.SetNotSupported(kSetCommand, true);
  Event(4, ui::EVENT_LEFT_CLICK);
  EXPECT_EQ(SentData(kSetCommand), Frames({{0x22}}));
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
}

TEST_F(DoorControlTest, CommandWhileWaitingForTheCurrentOnesReplyReplacesTheRepeatedByte) {
  // No reply comes to the press; the release is sent in its place and a busy then repeats it.
  bed.link.loop.SetAutoTimeout(false);
  controller.InjectNoAnswer(1, kSetCommand);
  ui::DispatchCtrlEvent(Door(), 5, ui::EVENT_LEFT_CLICK, 0, 0);
  bed.link.loop.Drain();
  EXPECT_EQ(getWinEvent(), WINEVENT_DOOR_COMMAND);
  controller.InjectBusy(1, kSetCommand);
  Event(5, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetCommand), Frames({{0x44}, {0x40}, {0x40}}));
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
}

// On a slave bus a request waits for its send slot in the one parking place; the release sent right
// behind a parked press must not replace it.
TEST_F(DoorControlTest, KeyboardReleaseBehindAParkedPressLosesNeither) {
  fake::SetGrantAfterSend(false);
  Link().Slot().ForgoGrant(); // no slot held: the press parks
  std::atomic<bool> stop{false};
  std::thread token([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fake::GrantSlot();
    }
  });
  ui::DispatchCtrlEvent(Door(), 5, ui::EVENT_COMMIT, 0, 0);
  for (int i = 0; i < 2000 && (SentData(kSetCommand).size() < 2 || getWinEvent() != WINEVENT_NONE); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  token.join();
  fake::SetGrantAfterSend(true);
  EXPECT_EQ(SentData(kSetCommand), Frames({{0x44}, {0x40}}));
  EXPECT_EQ(controller.LastDoorCommand(), 0x40);
}

// The poll holds the bus lock while the press waits for it; meanwhile the window's events run and
// deliver the release. The release must still reach the controller after the press.
TEST_F(DoorControlTest, ReleaseArrivingWhileThePressWaitsForTheBusGoesOutAfterIt) {
  door_test::LockHolder poll(WinLocks().lockHandleG);
  const auto windowThread = std::this_thread::get_id();
  bool released = false;
  ui::SetUiThreadHooks(ui::UiThreadHooks{[&] { return std::this_thread::get_id() == windowThread; },
                                         [&] {
                                           if (!released) {
                                             released = true;
                                             ui::DispatchCtrlEvent(Door(), 5, ui::EVENT_COMMIT, 0, 0);
                                           }
                                           poll.Release();
                                         },
                                         {}});
  ui::DispatchCtrlEvent(Door(), 5, ui::EVENT_LEFT_CLICK, 0, 0);
  ui::ClearUiThreadHooks();
  Settle();
  EXPECT_EQ(SentData(kSetCommand), Frames({{0x44}, {0x40}}));
  EXPECT_EQ(controller.LastDoorCommand(), 0x40);
}

struct UnansweredCase {
  const char *name;
  uint8_t command;
  int control;
  int event;
  int32_t mode;
};

class Unanswered : public DoorControlTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(Unanswered, ExchangeEndsAfterTheReplyTimeoutAndThePollResumes) {
  controller.InjectNoAnswer(1, GetParam().command);
  if (GetParam().event == ui::EVENT_VAL_CHANGED) {
    ui::SetCtrlVal(Door(), GetParam().control, 1);
  }
  ui::DispatchCtrlEvent(Door(), GetParam().control, GetParam().event, 0, 0);
  bed.link.loop.Drain();
  ASSERT_EQ(getWinEvent(), GetParam().mode);
  ASSERT_EQ(Main().ctr_comm.load(), 1);

  bed.link.clock.Advance(GetEventTimeout() - 1);
  EXPECT_FALSE(EndUnansweredWinEvent());
  EXPECT_EQ(getWinEvent(), GetParam().mode) << "the reply may still come";

  bed.link.clock.Advance(1);
  EndUnansweredWinEvent(); // or the tab's own timer did already
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  fake::ClearSent();
  Poll();
  EXPECT_FALSE(fake::Sent().empty()) << "the poll is back on the bus";
}

INSTANTIATE_TEST_SUITE_P(Modes, Unanswered,
                         ::testing::Values(UnansweredCase{"InputSimulation", 0x21, 9, ui::EVENT_VAL_CHANGED,
                                                          WINEVENT_SET_INPUTS}),
                         [](const auto &info) { return std::string(info.param.name); });

// A door command is never dropped unacknowledged while the link is there: a lost release would leave
// the door held. It goes out again at each reply time-out until acknowledged; when the link is lost it
// ends, the controller counts as absent and the user is told that the door's state is unknown.
struct DoorCommandCase {
  const char *name;
  int unanswered;      // sends of the release that get no answer
  bool portLost;       // the port goes away while the release waits
  size_t releaseSends; // how often the release went out
  bool acknowledged;
};

void PrintTo(const DoorCommandCase &c, std::ostream *out) {
  *out << c.name;
}

class UnansweredDoorCommand : public DoorControlTest,
                              public ::testing::WithParamInterface<DoorCommandCase> {};

TEST_P(UnansweredDoorCommand, GoesOutAgainUntilAcknowledgedOrTheLinkIsLost) {
  const DoorCommandCase c = GetParam();
  Event(5, ui::EVENT_LEFT_CLICK); // the press, acknowledged
  ASSERT_EQ(getWinEvent(), WINEVENT_NONE);
  controller.InjectNoAnswer(c.unanswered, kSetCommand);
  ui::DispatchCtrlEvent(Door(), 5, ui::EVENT_COMMIT, 0, 0);
  bed.link.loop.Drain();
  ASSERT_EQ(getWinEvent(), WINEVENT_DOOR_COMMAND);
  if (c.portLost) {
    Main().subscribed = 0;
  }
  for (int i = 0; i < 10 && getWinEvent() == WINEVENT_DOOR_COMMAND; ++i) {
    bed.link.clock.Advance(GetEventTimeout() - 1);
    EXPECT_FALSE(EndUnansweredWinEvent() && !c.portLost) << "not before its reply time-out";
    bed.link.clock.Advance(1);
    EndUnansweredWinEvent();
    bed.link.loop.Drain();
  }
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  const auto sends = SentData(kSetCommand);
  ASSERT_EQ(sends.size(), 1 + c.releaseSends);
  EXPECT_EQ(sends[0], std::vector<uint8_t>{0x44}); // the close button
  for (size_t i = 1; i < sends.size(); ++i) {
    EXPECT_EQ(sends[i], std::vector<uint8_t>{0x40}) << "send " << i;
  }
  EXPECT_EQ(Main().ctr_present.load(), c.acknowledged ? 1 : 0);
  const auto popups = bed.Popups();
  const bool told = std::any_of(popups.begin(), popups.end(), [](const std::string &text) {
    return text.find("the state of the door is unknown!") != std::string::npos;
  });
  EXPECT_EQ(told, !c.acknowledged);
  Main().subscribed = 1;
}

INSTANTIATE_TEST_SUITE_P(Table, UnansweredDoorCommand,
                         ::testing::Values(DoorCommandCase{"OnceUnanswered", 1, false, 2, true},
                                           DoorCommandCase{"FourTimesUnanswered", 4, false, 5, true},
                                           DoorCommandCase{"NeverAnswered", 100, false, 5, false},
                                           DoorCommandCase{"PortLostWhileItWaits", 100, true, 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DoorControlTest, TimeoutLeavesOtherWindowExchangesAlone) {
  setWinEvent(WINEVENT_PASSWORD);
  bed.link.clock.Advance(100000);
  EXPECT_FALSE(EndUnansweredWinEvent());
  EXPECT_EQ(getWinEvent(), WINEVENT_PASSWORD);
  setWinEvent(WINEVENT_NONE);
}

TEST_F(DoorControlTest, SetCommandWithoutCommandSendsNothing) {
  SetCommandWin(0, 1);
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
}

} // namespace
