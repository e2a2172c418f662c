#include <gtest/gtest.h>

#include "state/main_state.h"

namespace {

class MainState : public ::testing::Test {
protected:
  void SetUp() override { ResetMainState(); }
  void TearDown() override { ResetMainState(); }
};

TEST_F(MainState, InitialValuesAreThoseOfARunWithoutSettingsFile) {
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
  EXPECT_EQ(ctr_comm_was.load(), CTR_COMM_NONE);
  EXPECT_EQ(subscribed.load(), 0);
  EXPECT_EQ(cnop.load(), 0);
}

struct WinEventStep {
  int32_t ctrCommBefore;
  int32_t modeBefore;
  int32_t newMode;
  int32_t ctrCommAfter;
};

class SetWinEvent : public ::testing::TestWithParam<WinEventStep> {
protected:
  void TearDown() override { ResetMainState(); }
};

TEST_P(SetWinEvent, KeepsBusyFlagInStepWithTheMode) {
  const WinEventStep s = GetParam();
  ResetMainState();
  winevent = s.modeBefore;
  ctr_comm = s.ctrCommBefore;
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

TEST_F(MainState, TimerSwitchReachesTheRegisteredTimerOnly) {
  TimerCTR(1); // nothing registered yet: no effect, no crash
  int32_t last = -1;
  SetTimerSwitch([&](int32_t on) { last = on; });
  TimerCTR(0);
  EXPECT_EQ(last, 0);
  TimerCTR(1);
  EXPECT_EQ(last, 1);
  SetTimerSwitch(nullptr);
}

} // namespace
