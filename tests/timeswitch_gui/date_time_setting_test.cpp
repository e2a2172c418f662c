// The tab's clock setting: the PC's date and time written on a thread of its own, with the timer's
// callbacks suspended and the bus lock held, and the outcome in a popup.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "protocol/protocol_hooks.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "tests/timeswitch_gui/ts_panel_fixture.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/gui/date_time_setting.h"

namespace {

using testbed::WindowTestBed;

constexpr const char *kWriteFailed = "An error occured while writing to controller!";

class DateTimeSetting : public tstab::SimulatedTab {
protected:
  void SetUp() override {
    // The PC clock is fixed to 05-17-2013 14:35:10 and the controller's clock to a different date,
    // so any write shows up in it.
    SetPcClock([] { return PcClockTexts{"05-17-2013", "14:35:10"}; });
    sim.ts.SetClock({2020, 1, 2, 3, 4, 5});
  }
  void TearDown() override {
    // This reaps the pool's functions before the next test starts.
    ui::CmtWaitForAllThreadPoolFunctions(); // the pool keeps its threads until they are reaped
  }

  void PressAndWait() {
    ui::DispatchCtrlEvent(tstab::Tab(), TS_CLOCK_BUTTON, ui::EVENT_COMMIT, 0, 0);
    WaitForDateTimeSetting();
  }

  int ClockWrites() const {
    int n = 0;
    for (const auto &write : sim.ts.Writes()) {
      // Only writes numbered 0xC01 to 0xC03 are counted; the refusal tests expect none of them.
      n += write.number >= 0xC01 && write.number <= 0xC03 ? 1 : 0;
    }
    return n;
  }

  // After the thread: the bus lock is free and the timers tick again.
  static void ExpectLockAndTimerGivenBack() {
    int obtained = 0;
    // Had the thread kept the lock, this attempt would not obtain it.
    EXPECT_EQ(ui::CmtTryToGetLock(WinLocks().lockHandleG, &obtained), ui::LOCK_OK);
    EXPECT_EQ(obtained, 1);
    if (obtained == 1) {
      // The lock is released at once so the next test finds it free.
      EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
    }
    static std::atomic<int> ticks{0};
    ticks = 0;
    const int timer = ui::NewAsyncTimer(
        0.01, -1, 1, [](int, int, void *, int, int) { return ++ticks, 0; }, nullptr);
    // Waits up to 500 * 10 ms = 5 s for the 10 ms timer to fire at least once.
    for (int i = 0; i < 500 && ticks == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui::DiscardAsyncTimer(timer);
    EXPECT_GT(ticks.load(), 0) << "the timer callbacks were resumed";
  }
};

TEST_F(DateTimeSetting, SetsTheControllersClockAndSaysSo) {
  PressAndWait();
  const sim::SimTimeSwitch::Clock clock = sim.ts.GetClock();
  EXPECT_EQ(clock.year, 2013);
  EXPECT_EQ(clock.month, 5);
  EXPECT_EQ(clock.day, 17);
  EXPECT_EQ(clock.hour, 14);
  EXPECT_EQ(clock.minute, 35);
  EXPECT_EQ(clock.second, 10);
  ASSERT_FALSE(bed.Popups().empty());
  // The PC's month-day-year text 05-17-2013 becomes 17 May 2013 on the controller and is shown day
  // first in the popup.
  EXPECT_EQ(bed.Popups().back(), "Date set to PC date: 17-05-2013\nTime set to PC time: 14:35:10");
  ExpectLockAndTimerGivenBack();
}

TEST_F(DateTimeSetting, RefusedDateSendsNoTime) {
  struct Case {
    uint8_t result;
    const char *message;
  };
  for (const Case &c : {Case{4, kWriteFailed}, Case{2, "Please, check the password level!"}}) {
    SCOPED_TRACE(int(c.result));
    // Scripting a refusal of write 0xC04 with result 4 or 2 gives the two different messages. No
    // time writes follow, and the controller's hour stays at 3 from SetUp.
    sim.ts.ScriptWriteResult(0xC04, 0, c.result);
    PressAndWait();
    EXPECT_EQ(bed.Popups().back(), c.message);
    EXPECT_EQ(ClockWrites(), 0);
    EXPECT_EQ(sim.ts.GetClock().hour, 3);
  }
  ExpectLockAndTimerGivenBack();
}

TEST_F(DateTimeSetting, SilentControllerFails) {
  sim.controller.InjectNoAnswer(1000);
  PressAndWait();
  // A controller that stays silent gives the same message as a refused write.
  EXPECT_EQ(bed.Popups().back(), kWriteFailed);
  ExpectLockAndTimerGivenBack();
}

TEST(PcClock, TextsHaveTheControllersForm) {
  const PcClockTexts now = PcClockNow();
  ASSERT_EQ(now.date.size(), 10u);
  // The date text is ten characters with dashes at 2 and 5, and the time text eight characters
  // with colons at 2 and 5.
  EXPECT_EQ(now.date[2], '-');
  EXPECT_EQ(now.date[5], '-');
  ASSERT_EQ(now.time.size(), 8u);
  EXPECT_EQ(now.time[2], ':');
  EXPECT_EQ(now.time[5], ':');
}

} // namespace
