/*
 * Checks the calendar's model without the window: weekday and month-length arithmetic, the mapping
 * of a time to a canvas x, the channel steps of a day worked out from the programs in Ts().Para,
 * and the canvas lines drawn from those steps. Each test fills store slots, asks EvaluateDayTS for
 * a day's steps and, where drawing matters, passes those steps to DayTimelineLines. It then reads
 * back one pen line with the fixture's PaintedRow and Runs. ProgramsOfDayTS and
 * MarkedProgramColour are checked for the order and colours used when a day is marked.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/timeswitch_calendar/calendar_fixture.h"
#include "timeswitch/core/switch_program.h"
#include "timeswitch/gui/month_calendar_model.h"

using namespace calendar_test;

namespace {

class CalendarModel : public ::testing::Test {};

} // namespace

TEST(Weekday, AgreesWithTheGregorianCalendarForEveryDayFrom1901To2099) {
  using namespace std::chrono;
  int checked = 0;
  for (int y = 1901; y <= 2099; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const unsigned last =
          static_cast<unsigned>(year_month_day_last(year(y), month_day_last(month(m))).day());
      for (unsigned d = 1; d <= last; ++d) {
        const weekday expected{sys_days{year_month_day{year(y), month(m), day(d)}}};
        ASSERT_EQ(GetWeekdayTS(static_cast<int>(d), static_cast<int>(m), y),
                  static_cast<int>(expected.c_encoding()))
            << y << "-" << m << "-" << d;
        ++checked;
      }
    }
  }
  // The count must equal the number of days from 1 January 1901 up to, but not including, 1
  // January 2100, so the loops skipped no date in the range.
  EXPECT_EQ(checked, (sys_days{year(2100) / 1 / 1} - sys_days{year(1901) / 1 / 1}).count());
}

TEST(Weekday, AMonthOutsideTheYearHasNoWeekday) {
  // Every month number outside 1 to 12, whether zero, negative or far too large, yields -1.
  for (const int month : {0, 13, -1, 255}) {
    EXPECT_EQ(GetWeekdayTS(1, month, 2013), -1) << month;
  }
}

TEST(DaysOfMonth, CountsEveryFourthFebruaryAsLeap) {
  struct Case {
    int month, year, days;
  };
  for (const Case &c : std::vector<Case>{{2, 2012, 29},
                                         {2, 2013, 28},
                                         {2, 2000, 29},
                                         {2, 2100, 29}, // the controller knows no century rule
                                         {1, 2013, 31},
                                         {4, 2013, 30},
                                         {6, 2013, 30},
                                         {9, 2013, 30},
                                         {11, 2013, 30},
                                         {12, 2013, 31},
                                         {0, 2013, 0},
                                         {13, 2013, 0}}) {
    // A month outside 1 to 12 counts 0 days, and 2100 gets 29 like any other year divisible by
    // four.
    EXPECT_EQ(DaysOfMonthTS(c.month, c.year), c.days) << c.month << "/" << c.year;
  }
}

TEST(TimeOfDay, ThirtyPixelsPerHourSecondsIgnored) {
  // At 30 pixels per hour one pixel is two minutes: 6:00 gives 6 * 30 = 180, 8:01 gives 240
  // because a single minute rounds down, 8:03 gives 241, and 23:59 gives 690 + 29 = 719, the last
  // x of a 720-wide row.
  EXPECT_EQ(TimeOfDayX(0, 0), 0);
  EXPECT_EQ(TimeOfDayX(6, 0), 180);
  EXPECT_EQ(TimeOfDayX(8, 1), 240);
  EXPECT_EQ(TimeOfDayX(8, 3), 241);
  EXPECT_EQ(TimeOfDayX(23, 59), 719);
}

TEST_F(CalendarModel, DayStepsFollowTheProgramsEarliestFirst) {
  Ts().Para[4] = Program(0x1, false, {18, 0});
  Ts().Para[2] = Program(0x1, true, {6, 0});
  Ts().Para[9] = Program(0x2, true, {12, 30, 15});
  // Slots 4, 2 and 9 are filled out of time order, yet the steps come sorted by time. Each step
  // carries the mask in force from that moment, so B switching on at 12:30:15 gives 0x1 | 0x2 =
  // 0x3, and A going off at 18:00 leaves 0x2.
  const std::vector<ChannelStep> expected{{0, 0, 0, 0x0}, {6, 0, 0, 0x1}, {12, 30, 15, 0x3}, {18, 0, 0, 0x2}};
  EXPECT_EQ(EvaluateDayTS(3, 15, 5), expected);
  // The evaluation also leaves its final mask, that of the last step, in the tab's RTC_ChannelsG.
  EXPECT_EQ(TsTab().RTC_ChannelsG, 0x2);
}

TEST_F(CalendarModel, DayStepsStartFromOffEvenAfterADayThatEndedOn) {
  Ts().Para[0] = Program(0x1, true, {6, 0});
  EvaluateDayTS(3, 15, 5);
  ASSERT_EQ(TsTab().RTC_ChannelsG, 0x1);
  // Day 3 ended with A on (0x1), yet the next day's first step is still all off at midnight, so
  // nothing carries over from one evaluated day to the next.
  EXPECT_EQ(EvaluateDayTS(4, 16, 5).front(), (ChannelStep{0, 0, 0, 0x0}));
}

TEST_F(CalendarModel, ProgramsAtMidnightApplyInTheFirstStep) {
  Ts().Para[0] = Program(0x4, true, {0, 0});
  Ts().Para[1] = Program(0x4, false, {22, 0});
  const std::vector<ChannelStep> expected{{0, 0, 0, 0x4}, {22, 0, 0, 0x0}};
  // A program at 00:00 is folded into the midnight step instead of adding a second step at the
  // same time.
  EXPECT_EQ(EvaluateDayTS(1, 1, 1), expected);
}

TEST_F(CalendarModel, DayStepsHonourWeekdayDateWindowAndPriority) {
  Ts().Para[0] = Program(0x1, true, {8, 0}, 0, 8); // Monday to Friday
  Ts().Para[1] = Program(0x2, true, {9, 0}, 0);    // every day
  Ts().Para[2] = Program(0x4, true, {10, 0}, 0);   // only in December
  // With the start moved to 1 December and the end still 31 December, this program applies only in
  // December.
  Ts().Para[2].startDay = 1, Ts().Para[2].startMonth = 12;
  Ts().Para[3] = Program(0x8, true, {11, 0}, 0, 1); // Sunday only
  struct Case {
    int weekday, day, month;
    std::vector<ChannelStep> steps;
  };
  // On Monday 13 May only the weekday program and the daily one fire. On Sunday 12 May the daily
  // and the Sunday program give 0x2 | 0x8 = 0xA. On Wednesday 18 December the December program
  // adds C, giving 0x7.
  const std::vector<Case> cases{
      {1, 13, 5, {{0, 0, 0, 0}, {8, 0, 0, 0x1}, {9, 0, 0, 0x3}}},                   // Monday in May
      {0, 12, 5, {{0, 0, 0, 0}, {9, 0, 0, 0x2}, {11, 0, 0, 0xA}}},                  // Sunday in May
      {3, 18, 12, {{0, 0, 0, 0}, {8, 0, 0, 0x1}, {9, 0, 0, 0x3}, {10, 0, 0, 0x7}}}, // Wednesday in December
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EvaluateDayTS(c.weekday, c.day, c.month), c.steps) << c.day << "." << c.month;
  }
  // A stronger program silences the others for the whole day, also on other channels.
  Ts().Para[5] = Program(0x1, false, {7, 0}, 2);
  // The priority-2 off on A at 7:00 drops every lower-priority program, including those on B, C
  // and D, so only midnight and 7:00 remain, both with mask 0.
  EXPECT_EQ(EvaluateDayTS(1, 13, 5), (std::vector<ChannelStep>{{0, 0, 0, 0}, {7, 0, 0, 0}}));
}

TEST_F(CalendarModel, AnOnFromSixToEighteenPaintsChannelAFrom180To540) {
  Ts().Para[0] = Program(0x1, true, {6, 0});
  Ts().Para[1] = Program(0x1, false, {18, 0});
  // Day 7 is evaluated as a Sunday (weekday 0) in April, with white as the off colour.
  const auto lines = DayTimelineLines(7, EvaluateDayTS(0, 7, 4), kWhite);
  // A is on from x 180 (6:00) to x 540 (18:00) and white before and after; the other three
  // channels stay white all day.
  EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(7, 0))),
            (std::map<int, int>{{0, kWhite}, {180, kYellow}, {540, kWhite}}));
  for (int c = 1; c < 4; ++c) {
    EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(7, c))), (std::map<int, int>{{0, kWhite}})) << c;
  }
  // Nothing strays outside the day's row.
  for (const CanvasLine &line : lines) {
    // Day 7's row spans y 78 to 90. Every line must lie between 78 and 89, which keeps y 90 (13 *
    // 7 - 1) free for the day separator.
    EXPECT_GE(line.y1, 13 * 6);
    EXPECT_LE(line.y1, 13 * 7 - 2);
  }
}

TEST_F(CalendarModel, ASwitchBackWithinTwoMinutesGetsATickInTheInverseColour) {
  Ts().Para[0] = Program(0x1, true, {8, 0, 0});
  Ts().Para[1] = Program(0x1, false, {8, 1, 0});
  const auto lines = DayTimelineLines(1, EvaluateDayTS(0, 1, 1), kWhite);
  // 8:00 and 8:01 both map to x 240, so the on stretch is one pixel wide. Because it switches back
  // within two minutes, it is painted in the inverse of channel A's colour.
  EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(1, 0))),
            (std::map<int, int>{{0, kWhite}, {240, kYellow ^ 0xFFFFFF}, {241, kWhite}}));
  const CanvasLine tick{240, 1, 241, 1, 0x00007F};
  // Counting exact matches shows that the tick at y 1, channel A of day 1, is drawn once and not
  // repeated.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), tick), 1);
}

TEST_F(CalendarModel, ASwitchAfterTwoMinutesGetsNoTick) {
  Ts().Para[0] = Program(0x2, true, {8, 0, 0});
  Ts().Para[1] = Program(0x2, false, {8, 2, 0});
  const auto lines = DayTimelineLines(1, EvaluateDayTS(0, 1, 1), kWhite);
  // 8:00 and 8:02 map to x 240 and 241. The on stretch is still one pixel wide, but two minutes
  // apart earns no tick, so it keeps B's own colour.
  EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(1, 1))),
            (std::map<int, int>{{0, kWhite}, {240, g_channelColour[1]}, {241, kWhite}}));
  for (const CanvasLine &line : lines) {
    EXPECT_NE(line.colour, g_channelColour[1] ^ 0xFFFFFF);
  }
}

TEST_F(CalendarModel, AChannelSwitchedOnInTheFirstTwoMinutesTicksAgainstMidnight) {
  // Midnight draws every channel off, so an on at 00:01 is a short switch.
  Ts().Para[0] = Program(0x8, true, {0, 1, 0});
  // The on at 00:01 maps to x 0, the same pixel as midnight's all-off step. D therefore gets a
  // one-pixel inverse tick at x 0 and its own colour from x 1 to the end of the row.
  const auto lines = DayTimelineLines(2, EvaluateDayTS(0, 2, 1), kWhite);
  EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(2, 3))),
            (std::map<int, int>{{0, g_channelColour[3] ^ 0xFFFFFF}, {1, g_channelColour[3]}}));
}

TEST_F(CalendarModel, TheOffColourIsTheCanvasBackground) {
  Ts().Para[0] = Program(0x1, true, {12, 0});
  const auto lines = DayTimelineLines(1, EvaluateDayTS(0, 1, 1), 0x123456);
  // The background passed in fills the off stretch before 12:00 (x 360), so off is not a fixed
  // white.
  EXPECT_EQ(Runs(PaintedRow(lines, ChannelY(1, 0))), (std::map<int, int>{{0, 0x123456}, {360, kYellow}}));
}

TEST(DaySeparator, LiesOnTheLastPixelRowOfTheDay) {
  // Rows are 13 pixels high, so day 1's separator lies at y 12 and day 31's at 13 * 31 - 1 = 402,
  // each spanning the full 720-pixel width.
  EXPECT_EQ(DaySeparatorLine(1), (CanvasLine{0, 12, 720, 12, 0xE0E0E0}));
  EXPECT_EQ(DaySeparatorLine(31), (CanvasLine{0, 402, 720, 402, 0xE0E0E0}));
}

TEST_F(CalendarModel, ProgramsOfADayComeLatestFirstAndUseTheYearForTheWeekday) {
  Ts().Para[2] = Program(0x1, true, {8, 0});
  Ts().Para[6] = Program(0x2, true, {9, 0});
  Ts().Para[7] = Program(0x2, true, {9, 0});
  Ts().Para[9] = Program(0x4, true, {7, 0}, 0, 4); // Wednesdays
  // 15 May 2013 is a Wednesday, 15 May 2014 a Thursday.
  EXPECT_EQ(ProgramsOfDayTS(15, 5, 2013), (std::vector<uint8_t>{6, 7, 2, 9}));
  EXPECT_EQ(ProgramsOfDayTS(15, 5, 2014), (std::vector<uint8_t>{6, 7, 2}));
  EXPECT_TRUE(ProgramsOfDayTS(15, 0, 2014).empty());
}

TEST(MarkedPrograms, ColourFadesFromYellowWithTheirPlace) {
  // Each place down lowers red by 4 and green by 5 and raises blue by 4. Place 1 gives FB, FA, 04,
  // and place 49 gives 255 - 196 = 59 red, 255 - 245 = 10 green and 196 blue.
  EXPECT_EQ(MarkedProgramColour(0), 0xFFFF00);
  EXPECT_EQ(MarkedProgramColour(1), 0xFBFA04);
  EXPECT_EQ(MarkedProgramColour(49), (59 << 16) | (10 << 8) | 196);
}
