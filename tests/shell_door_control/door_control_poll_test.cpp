// The tab's poll: which requests each tick sends, and when it sends nothing.
#include <cstring>

#include "protocol/ctr_link.h"
#include "shell/gui/window_hooks.h"
#include "state/window_state.h"
#include "tests/shell_door_control/door_control_fixture.h"

namespace {

using door_test::DoorControlTest;

constexpr uint8_t kInputs = 0x22;
constexpr uint8_t kOutputs = 0x23;
constexpr uint8_t kErrorMemory = 0x24;
constexpr uint8_t kLcd = 0x70;
constexpr uint8_t kSsd = 0x71;
constexpr uint8_t kFullState = 0x73;

using Ticks = std::vector<std::vector<uint8_t>>;

class Poll : public DoorControlTest {
protected:
  // The sent record is cleared before each tick, so each entry holds only that tick's command
  // bytes in sending order. An empty entry means the tick sent nothing.
  Ticks RunTicks(int count) {
    Ticks ticks;
    for (int i = 0; i < count; ++i) {
      fake::ClearSent();
      DoorControlTest::Poll();
      ticks.push_back(SentCommands());
    }
    return ticks;
  }
};

// The slow steps are inputs and outputs alternating four times each, then error memory: nine
// ticks. The LCD is read on every second tick from tick 0. Because the cycle is odd, the second
// round puts the LCD on the outputs ticks, e.g. tick 10 sends {outputs, LCD}.
TEST_F(Poll, LcdShownSlowStepsCycleInNineTicksAndLcdIsReadEverySecondTick) {
  const Ticks expected = {
      {kInputs, kLcd},
      {kOutputs},
      {kInputs, kLcd},
      {kOutputs},
      {kInputs, kLcd},
      {kOutputs},
      {kInputs, kLcd},
      {kOutputs},
      {kErrorMemory, kLcd},
      // and again, the display keeping its own rhythm
      {kInputs},
      {kOutputs, kLcd},
      {kInputs},
      {kOutputs, kLcd},
      {kInputs},
      {kOutputs, kLcd},
      {kInputs},
      {kOutputs, kLcd},
      {kErrorMemory},
  };
  EXPECT_EQ(RunTicks(18), expected);
}

TEST_F(Poll, SevenSegmentShownIsReadOnEveryTickAndTheLcdNever) {
  // Setting control 31 and firing its change selects the seven-segment display. It is then read on
  // each tick in place of the LCD.
  ui::SetCtrlVal(Door(), 31, 1);
  Event(31, ui::EVENT_VAL_CHANGED);
  const Ticks expected = {{kInputs, kSsd}, {kOutputs, kSsd}, {kInputs, kSsd}};
  EXPECT_EQ(RunTicks(3), expected);
}

TEST_F(Poll, KD9MControllerReadsTheEightErrorPages) {
  // With this version string, the error-memory step sends eight 0x25 requests instead of one 0x24,
  // followed by the display read. That step is the ninth tick of the cycle.
  std::strcpy(Link().Data().info_version_ctr, "KD9M V3.12");
  ui::SetCtrlVal(Door(), 31, 1);
  Event(31, ui::EVENT_VAL_CHANGED);
  const Ticks ticks = RunTicks(9);
  const std::vector<uint8_t> pages(8, 0x25);
  std::vector<uint8_t> last = pages;
  last.push_back(kSsd);
  EXPECT_EQ(ticks.back(), last);
}

TEST_F(Poll, EachDoorClickSkipsOneSlowStepButNotTheDisplay) {
  // The two commits skip two slow steps. Ticks 0 and 1 carry no slow step, while the LCD keeps its
  // every-second-tick rhythm, and tick 2 resumes with inputs.
  Event(5, ui::EVENT_LEFT_CLICK);
  Event(5, ui::EVENT_COMMIT);
  Event(3, ui::EVENT_COMMIT); // a second click
  const Ticks expected = {{kLcd}, {}, {kInputs, kLcd}, {kOutputs}};
  EXPECT_EQ(RunTicks(4), expected);
}

TEST_F(Poll, MobileNetworkReadsOnlyTheFullStateAndRedrawsEveryDisplay) {
  // Each tick sends only the full-state request. All displays are redrawn from that one reply:
  // outputs, inputs, segments, the error code cell and the LCD.
  EnableMobilenetwork(1);
  controller.SetOutputs({0x01, 0x00, 0x00});
  controller.SetInputStates({0x01, 0x00, 0x00, 0x00, 0x00});
  controller.SetSevenSegments({0x01, 0x00, 0x00, 0x00});
  controller.SetErrorCodes({0x1A2B});
  controller.SetLcdText("Mobile");
  const Ticks expected = {{kFullState}, {kFullState}};
  EXPECT_EQ(RunTicks(2), expected);
  EXPECT_EQ(Value(118), 1) << "output 1";
  EXPECT_EQ(Value(110), 1) << "input 1";
  EXPECT_TRUE(Visible(138)) << "segment of bit 0 of digit 1";
  EXPECT_EQ(Cell(30, 1, 1), "1A2B");
  EXPECT_EQ(Cell(173, 1, 1), "M");
  EnableMobilenetwork(0);
}

TEST_F(Poll, CapsLockPausesThePollAndTheDisplaysStay) {
  controller.SetOutputs({0x01, 0x00, 0x00});
  RunTicks(2);
  ASSERT_EQ(Value(118), 1);
  // While caps lock is held, no request goes out and output 1 keeps showing 1. Afterwards the
  // schedule resumes at its third step, inputs with LCD.
  capsLock = true;
  controller.SetOutputs({0x00, 0x00, 0x00});
  EXPECT_EQ(RunTicks(4), Ticks(4));
  EXPECT_EQ(Value(118), 1);
  capsLock = false;
  EXPECT_EQ(RunTicks(1), Ticks({{kInputs, kLcd}})) << "the schedule goes on where it paused";
}

TEST_F(Poll, FailedRequestLeavesItsDisplayAsItWas) {
  controller.SetOutputs({0x01, 0x00, 0x00});
  RunTicks(2);
  ASSERT_EQ(Value(118), 1);
  controller.SetOutputs({0x00, 0x00, 0x00});
  // The first outputs read goes unanswered, so the display keeps 1. The answered outputs read two
  // ticks later shows 0.
  controller.InjectNoAnswer(1, kOutputs);
  RunTicks(2);
  EXPECT_EQ(Value(118), 1);
  RunTicks(2);
  EXPECT_EQ(Value(118), 0) << "the next answered read redraws";
}

TEST_F(Poll, PendingWindowExchangeKeepsThePollOffTheBus) {
  // While a door command is pending, each tick sends nothing.
  setWinEvent(WINEVENT_DOOR_COMMAND);
  EXPECT_EQ(RunTicks(2), Ticks(2));
  setWinEvent(WINEVENT_NONE);
}

TEST_F(Poll, TimerTickOnTheDoorControlTabRunsThePollAndLeavingClearsTheDisplays) {
  // The timer runs the door-control poll while this tab is active. Leaving the tab clears its
  // displays.
  ASSERT_TRUE(GetWindowHooks().timerDC);
  ASSERT_TRUE(GetWindowHooks().initDC);
  controller.SetOutputs({0x01, 0x00, 0x00});
  controller.SetLcdText("Hello");
  ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, Door());
  for (int i = 0; i < 3; ++i) {
    bed.Tick();
  }
  EXPECT_GE(bed.SentOf(kLcd), 1);
  EXPECT_EQ(Value(118), 1);
  EXPECT_EQ(Cell(173, 1, 1), "H");

  // One tick on the parametrisation tab resets output 1 to 0 and empties the LCD cell.
  ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, Win().adjustor_handleG);
  bed.Tick();
  EXPECT_EQ(Value(118), 0);
  EXPECT_EQ(Cell(173, 1, 1), "");
}

} // namespace
