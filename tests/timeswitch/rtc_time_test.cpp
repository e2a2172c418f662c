/*
 * Checks the conversion between an RTC_DateTime and a count of whole hours since 2000-01-01 00:00.
 * It covers known values, every hour from 2000 to 2099 compared with the std::chrono calendar,
 * 8-bit year wrap and out-of-table months. It also checks the packed date and time keys used for
 * ordering.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "timeswitch/core/rtc_time.h"

namespace {

// The year is stored as an offset from 2000 in 8 bits. Weekday and the reserved bytes stay zero.
RTC_DateTime Date(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  RTC_DateTime t{};
  t.year = static_cast<uint8_t>(year - 2000);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  return t;
}

TEST(RtcTime, KnownCountsConvertBothWays) {
  struct Case {
    int year, month, day, hour;
    int32_t hours;
  };
  // Since 2000 is a leap year, 2000-02-29 23:00 is 59 * 24 + 23 = 1439 hours, and 2001-01-01 is
  // 366 * 24 = 8784. The 14-hour step from 2012-02-29 10:00 to 2012-03-01 00:00 checks the leap
  // day.
  const Case cases[] = {
      {2000, 1, 1, 0, 0},
      {2013, 5, 17, 14, 117254},
      {2012, 2, 29, 10, 106618},
      {2012, 3, 1, 0, 106632},
      {2012, 12, 31, 23, 113975},
      {2099, 12, 31, 23, 876599},
      {2000, 2, 29, 23, 59 * 24 + 23},
      {2001, 1, 1, 0, 366 * 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
    EXPECT_EQ(RTC_ConvertTimeToLong(Date(c.year, c.month, c.day, c.hour)), c.hours);
    const RTC_DateTime back = RTC_ConvertLongToTime(static_cast<uint32_t>(c.hours));
    EXPECT_EQ(back.year, c.year - 2000);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(back.hour, c.hour);
  }
}

TEST(RtcTime, MinuteSecondAndWeekdayAreIgnoredAndComeBackZero) {
  RTC_DateTime early = Date(2013, 5, 17, 14, 0, 0);
  RTC_DateTime late = Date(2013, 5, 17, 14, 59, 59);
  late.weekday = 6;
  late.reserved1 = 0xAA;
  late.reserved2 = 0x55;
  // Both times give the same count because the count keeps only whole hours.
  EXPECT_EQ(RTC_ConvertTimeToLong(early), RTC_ConvertTimeToLong(late));

  const RTC_DateTime back = RTC_ConvertLongToTime(117254);
  EXPECT_EQ(back.minute, 0);
  EXPECT_EQ(back.second, 0);
  EXPECT_EQ(back.weekday, 0);
  EXPECT_EQ(back.reserved1, 0);
  EXPECT_EQ(back.reserved2, 0);
}

// Every hour of the century, against the standard library's calendar.
TEST(RtcTime, EveryHourOf2000To2099MatchesTheCalendar) {
  using namespace std::chrono;
  const sys_days epoch = year{2000} / January / 1;
  const sys_days end = year{2100} / January / 1;
  for (sys_days d = epoch; d < end; d += days{1}) {
    const year_month_day ymd{d};
    // For example, 2000-01-02 at 05:00 gives day 1 and expects 1 * 24 + 5 = 29 hours.
    const int32_t dayCount = static_cast<int32_t>((d - epoch).count());
    for (int hour = 0; hour < 24; ++hour) {
      const RTC_DateTime t =
          Date(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())), hour);
      const int32_t hours = RTC_ConvertTimeToLong(t);
      ASSERT_EQ(hours, dayCount * 24 + hour)
          << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month()) << "-"
          << static_cast<unsigned>(ymd.day());
      const RTC_DateTime back = RTC_ConvertLongToTime(static_cast<uint32_t>(hours));
      ASSERT_EQ(back.year, t.year);
      ASSERT_EQ(back.month, t.month);
      ASSERT_EQ(back.day, t.day);
      ASSERT_EQ(back.hour, t.hour);
    }
  }
}

TEST(RtcTime, YearWrapsInEightBits) {
  // 1 January 2256 is 256 years after 2000; the count carries on, the year field wraps to 0.
  const uint32_t cycles = 64; // 256 years
  // The count treats each four-year block as 1461 days, so 64 blocks plus 5 hours is 2244101
  // hours, which decodes to January 1 at hour 5.
  const RTC_DateTime t = RTC_ConvertLongToTime(cycles * 1461u * 24u + 5u);
  EXPECT_EQ(t.year, 0);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 5);
}

TEST(RtcTime, MonthOutsideTheTableIsClampedNotReadPastIt) {
  // Month 0 counts as January and month 200 as December.
  EXPECT_EQ(RTC_ConvertTimeToLong(Date(2013, 0, 1, 0)), RTC_ConvertTimeToLong(Date(2013, 1, 1, 0)));
  EXPECT_EQ(RTC_ConvertTimeToLong(Date(2013, 200, 1, 0)), RTC_ConvertTimeToLong(Date(2013, 12, 1, 0)));
}

TEST(RtcTime, KeysOrderDatesAndTimes) {
  // The date key is month * 256 + day, so the month outweighs any day value.
  EXPECT_LT(RTC_DateKey(1, 31), RTC_DateKey(2, 1));
  EXPECT_EQ(RTC_DateKey(12, 31), 12u * 256u + 31u);
  EXPECT_LT(RTC_TimeKey(8, 59, 59), RTC_TimeKey(9, 0, 0));
  // The time key is hour * 65536 + minute * 256 + second, so 14:35:10 is 917504 + 8960 + 10 =
  // 926474.
  EXPECT_EQ(RTC_TimeKey(14, 35, 10), 14u * 65536u + 35u * 256u + 10u);
}

} // namespace
