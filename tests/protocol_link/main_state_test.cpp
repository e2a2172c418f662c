#include <gtest/gtest.h>

#include "state/main_state.h"

namespace {

void ExpectInitialFlags() {
  EXPECT_EQ(isGui(), 1);
  EXPECT_EQ(isQuiet(), 0);
  EXPECT_EQ(GetComPort(), 1);
  EXPECT_EQ(isCtrPresent(), 0);
  EXPECT_EQ(isCtrComm(), 0);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(isEnabledTS(), 1);
  EXPECT_EQ(isEnabledLC(), 1);
  EXPECT_EQ(isEnabledProdTest(), 0);
  EXPECT_EQ(isEnabledMobilenetwork(), 0);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
  EXPECT_EQ(Main().subscribed.load(), 0);
  EXPECT_EQ(Main().cnop.load(), 0);
}

TEST(MainFlags, InitialValuesAreThoseOfARunWithoutSettingsFile) {
  ExpectInitialFlags();
}

TEST(MainFlags, AFreshRunStartsFromTheInitialValuesAndTheOneBeforeKeepsItsOwn) {
  SetComPort(7);
  SetCtrPresent(1);
  setWinEvent(WINEVENT_PASSWORD);
  Main().subscribed = 1;
  int32_t outerSwitch = -1;
  SetTimerSwitch([&](int32_t on) { outerSwitch = on; });
  {
    MainState next;
    ExpectInitialFlags();
    TimerCTR(0); // the new run has no timer yet
    EXPECT_EQ(outerSwitch, -1);
    EnableTS(0);
  }
  EXPECT_EQ(GetComPort(), 7);
  EXPECT_EQ(isCtrPresent(), 1);
  EXPECT_EQ(getWinEvent(), WINEVENT_PASSWORD);
  EXPECT_EQ(isCtrComm(), 1);
  EXPECT_EQ(Main().subscribed.load(), 1);
  EXPECT_EQ(isEnabledTS(), 1);
  TimerCTR(1);
  EXPECT_EQ(outerSwitch, 1);
}

struct WinEventStep {
  int32_t ctrCommBefore;
  int32_t modeBefore;
  int32_t newMode;
  int32_t ctrCommAfter;
};

class SetWinEvent : public ::testing::TestWithParam<WinEventStep> {};

TEST_P(SetWinEvent, KeepsBusyFlagInStepWithTheMode) {
  const WinEventStep s = GetParam();
  Main().winevent = s.modeBefore;
  Main().ctr_comm = s.ctrCommBefore;
  setWinEvent(s.newMode);
  EXPECT_EQ(getWinEvent(), s.newMode);
  EXPECT_EQ(isCtrComm(), s.ctrCommAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, SetWinEvent,
                         ::testing::Values(
                             // a queued transfer set ctr_comm: leaving mode 0 for mode 0 must not clear it
                             WinEventStep{1, WINEVENT_NONE, WINEVENT_NONE, 1},
                             WinEventStep{0, WINEVENT_NONE, WINEVENT_NONE, 0},
                             // entering a mode makes the window busy, leaving it frees the window
                             WinEventStep{0, WINEVENT_NONE, WINEVENT_DOOR_COMMAND, 1},
                             WinEventStep{1, WINEVENT_DOOR_COMMAND, WINEVENT_NONE, 0},
                             // one mode to the next (serial write to its result query) stays busy
                             WinEventStep{1, WINEVENT_SERIAL_WRITE, WINEVENT_SERIAL_RESULT, 1}));

TEST(MainFlags, TimerSwitchReachesTheRegisteredTimerOnly) {
  TimerCTR(1); // nothing registered yet: no effect, no crash
  int32_t last = -1;
  SetTimerSwitch([&](int32_t on) { last = on; });
  TimerCTR(0);
  EXPECT_EQ(last, 0);
  TimerCTR(1);
  EXPECT_EQ(last, 1);
}

} // namespace
