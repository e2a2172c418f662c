// The command line's date-and-time actions against the simulated controller: the PC's clock shifted
// by the time-zone offset, then written field by field; and the read of the controller's clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/ctr_link.h"
#include "protocol/protocol_hooks.h"
#include "shell/core/batch_texts.h"
#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "tests/fakes/link_harness.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer.h"

namespace {

class BatchDateTime : public testing::Test {
protected:
  void SetUp() override {
    bed_ = std::make_unique<fake::LinkTestBed>(&responder_);
    RegisterTimeSwitchHooks();
  }
  void TearDown() override {
    bed_.reset();
    SetTimeSwitchHooks(nullptr);
  }

  sim::SimController controller_;
  sim::SimTimeSwitch ts_;
  sim::TimeSwitchResponder responder_{controller_, ts_};
  std::unique_ptr<fake::LinkTestBed> bed_;
};

TEST_F(BatchDateTime, WriteTimeWithAnOffsetOverNewYearsEve) {
  struct Case {
    DateTimeTexts pc;
    int32_t offset;
    sim::SimTimeSwitch::Clock expected;
  };
  const Case cases[] = {
      {{"12-31-2026", "23:30:45"}, 2, {2027, 1, 1, 1, 30, 45}},
      {{"01-01-2027", "00:15:09"}, -1, {2026, 12, 31, 23, 15, 9}},
      {{"02-28-2028", "22:00:00"}, 3, {2028, 2, 29, 1, 0, 0}},
      {{"07-04-2013", "14:35:10"}, 0, {2013, 7, 4, 14, 35, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pc.date + " " + c.pc.time);
    const DateTimeTexts shifted = ShiftDateTime(c.pc, c.offset);
    ASSERT_EQ(WriteControllerDateTime(shifted.date, shifted.time), 0);
    const sim::SimTimeSwitch::Clock clock = ts_.GetClock();
    EXPECT_EQ(clock.year, c.expected.year);
    EXPECT_EQ(clock.month, c.expected.month);
    EXPECT_EQ(clock.day, c.expected.day);
    EXPECT_EQ(clock.hour, c.expected.hour);
    EXPECT_EQ(clock.minute, c.expected.minute);
    EXPECT_EQ(clock.second, c.expected.second);
  }
  EXPECT_EQ(GetFlagTS(), 1); // the command line leaves the time-switch mode on
}

TEST_F(BatchDateTime, ReadDateTimeAfterWritingIt) {
  ASSERT_EQ(WriteControllerDateTime("03-09-2031", "06:07:08"), 0);
  ASSERT_EQ(GetDateTime(), 1);
  EXPECT_STREQ(Link().Data().ctr_date, "2031-03-09");
  EXPECT_STREQ(Link().Data().ctr_time, "06:07:08");
}

// A reply whose date or time the controller's clock cannot hold is no date and time: the read fails
// and no text of it is kept. The clock counts from 2000 in one byte, every fourth year a leap year.
TEST_F(BatchDateTime, ReplyOutsideTheClocksRangesFailsTheRead) {
  struct Case {
    sim::SimTimeSwitch::Clock clock;
    const char *date; // nullptr: the read fails
    const char *time;
  };
  const Case cases[] = {
      {{2000, 1, 1, 0, 0, 0}, "2000-01-01", "00:00:00"},
      {{2024, 2, 29, 23, 59, 59}, "2024-02-29", "23:59:59"},
      {{2255, 12, 31, 12, 0, 0}, "2255-12-31", "12:00:00"},
      {{770, 1, 0, 12, 0, 0}, nullptr, nullptr}, // a nonsense reply as seen in the field
      {{1999, 12, 31, 12, 0, 0}, nullptr, nullptr},
      {{2256, 1, 1, 12, 0, 0}, nullptr, nullptr},
      {{2026, 0, 10, 12, 0, 0}, nullptr, nullptr},
      {{2026, 13, 10, 12, 0, 0}, nullptr, nullptr},
      {{2026, 4, 31, 12, 0, 0}, nullptr, nullptr},
      {{2026, 2, 29, 12, 0, 0}, nullptr, nullptr},
      {{2026, 5, 17, 24, 0, 0}, nullptr, nullptr},
      {{2026, 5, 17, 12, 60, 0}, nullptr, nullptr},
      {{2026, 5, 17, 12, 0, 60}, nullptr, nullptr},
      {{2026, 255, 255, 255, 255, 255}, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.clock.year) + "-" + std::to_string(c.clock.month) + "-" +
                 std::to_string(c.clock.day) + " " + std::to_string(c.clock.hour) + ":" +
                 std::to_string(c.clock.minute) + ":" + std::to_string(c.clock.second));
    ts_.SetClock(c.clock);
    EXPECT_EQ(GetDateTime(), c.date != nullptr ? 1 : 0);
    EXPECT_STREQ(Link().Data().ctr_date, c.date != nullptr ? c.date : "");
    EXPECT_STREQ(Link().Data().ctr_time, c.time != nullptr ? c.time : "");
  }
}

TEST_F(BatchDateTime, SilentControllerFailsTheRead) {
  controller_.InjectNoAnswer(100, 0xEF);
  EXPECT_EQ(GetDateTime(), 0);
  EXPECT_STREQ(Link().Data().ctr_date, "");
}

} // namespace
