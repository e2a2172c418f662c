/*
 * Each table case feeds one log value helper and compares every field of its answer, printing the
 * input when they differ. The cases cover unpacking packed dates, turning milliseconds into a time
 * of day, comparing dates and times, and reading numbers from attribute text. The event filter is
 * checked for its range at the second, how its kind boxes decide, and its defaults. The last test
 * covers which kinds count as real events.
 */
#include "logconv/core/log_types.h"

#include <gtest/gtest.h>

namespace sk::logconv {
namespace {

// A packed date holds the day from bit 11 up, the month in bits 7 to 10 and the year after 2000 in
// the low seven bits. So 10 << 11 | 5 << 7 | 15 unpacks to 2015-05-10, a low part of 127 gives
// 2127, and zero gives 2000-0-0, with no check on month or day.
TEST(LogTypes, UnpacksPackedDates) {
  struct Case {
    std::uint16_t packed;
    CalDate expected;
  };
  const Case cases[] = {
      {static_cast<std::uint16_t>(10U << 11 | 5U << 7 | 15U), {2015, 5, 10}},
      {static_cast<std::uint16_t>(31U << 11 | 12U << 7 | 127U), {2127, 12, 31}},
      {0, {2000, 0, 0}},
      {static_cast<std::uint16_t>(1U << 11 | 1U << 7), {2000, 1, 1}},
  };
  for (const auto &c : cases) {
    const CalDate date = UnpackLogDate(c.packed);
    EXPECT_EQ(date.year, c.expected.year) << c.packed;
    EXPECT_EQ(date.month, c.expected.month) << c.packed;
    EXPECT_EQ(date.day, c.expected.day) << c.packed;
  }
}

// Hours are not taken modulo 24. For example, 28,989,123 ms is 8 h (28,800,000) + 3 min (180,000)
// + 9 s (9,000) + 123 ms, and 255 hours plus 1 ms stays hour 255.
TEST(LogTypes, ConvertsMillisecondsWithoutWrappingTheHour) {
  struct Case {
    std::uint32_t ms;
    int hour, minute, second, millisecond;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {28'989'123, 8, 3, 9, 123},
      {86'399'500 + 1000, 24, 0, 0, 500}, // 23:59:59.500 plus one second: past midnight, same date
      {86'399'999, 23, 59, 59, 999},
      {255U * 3'600'000U + 1, 255, 0, 0, 1},
  };
  for (const auto &c : cases) {
    const TimeOfDay t = ConvertLong2Time(c.ms);
    EXPECT_EQ(t.hour, c.hour) << c.ms;
    EXPECT_EQ(t.minute, c.minute) << c.ms;
    EXPECT_EQ(t.second, c.second) << c.ms;
    EXPECT_EQ(t.millisecond, c.millisecond) << c.ms;
  }
}

// The comparisons order by year, month and day, or by hour, minute, second and millisecond, and
// answer -1, 0 or 1; hour 24 sorts after 23:59:59.999.
TEST(LogTypes, ComparesDatesAndTimesFieldByField) {
  EXPECT_EQ(CompareCalDate({2015, 5, 10}, {2015, 5, 10}), 0);
  EXPECT_EQ(CompareCalDate({2014, 12, 31}, {2015, 1, 1}), -1);
  EXPECT_EQ(CompareCalDate({2015, 6, 1}, {2015, 5, 31}), 1);
  EXPECT_EQ(CompareCalDate({2015, 5, 11}, {2015, 5, 10}), 1);
  EXPECT_EQ(CompareTime({10, 0, 0, 1}, {10, 0, 0, 0}), 1);
  EXPECT_EQ(CompareTime({9, 59, 59, 999}, {10, 0, 0, 0}), -1);
  EXPECT_EQ(CompareTime({24, 0, 0, 0}, {23, 59, 59, 999}), 1);
  EXPECT_EQ(CompareTime({7, 7, 7, 7}, {7, 7, 7, 7}), 0);
}

// ReadUnsigned skips leading blanks, takes a sign, stops at the first non-digit and needs at least
// one digit. Values wrap modulo 2^32, so -1 gives 0xFFFFFFFF and 4294967297 gives 1.
TEST(LogTypes, ReadsNumbersTheWayTheLogsWriteThem) {
  struct Case {
    const char *text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", 0u},           {"1234", 1234u},     {" 42", 42u},       {"+7", 7u},
      {"12abc", 12u},      {"-1", 0xFFFFFFFFu}, {"", std::nullopt}, {"abc", std::nullopt},
      {"-", std::nullopt}, {"4294967297", 1u},  {"00", 0u},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ReadUnsigned(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(ReadSigned("-120"), -120);
  EXPECT_EQ(ReadSigned("x"), std::nullopt);
}

LogEvent EventAt(CalDate date, TimeOfDay time, char kind = 'I') {
  LogEvent event;
  event.date = date;
  event.time = time;
  event.kind = kind;
  return event;
}

// Milliseconds are ignored at both ends, so 10:00:00.999 and 11:00:00.999 pass while 11:00:01 is
// after the range. The date 2000-0-0 falls before the start.
TEST(EventFilter, BoundariesCompareToTheSecond) {
  EventFilter filter;
  filter.from = filter.to = {2015, 5, 10};
  filter.fromTime = {10, 0, 0, 0};
  filter.toTime = {11, 0, 0, 0};
  struct Case {
    CalDate date;
    TimeOfDay time;
    int expected;
  };
  const Case cases[] = {
      {{2015, 5, 10}, {10, 0, 0, 0}, kFilterPass},
      {{2015, 5, 10}, {10, 0, 0, 999}, kFilterPass},
      {{2015, 5, 10}, {11, 0, 0, 999}, kFilterPass},
      {{2015, 5, 10}, {11, 0, 1, 0}, kFilterAfterRange},
      {{2015, 5, 10}, {9, 59, 59, 999}, kFilterBeforeRange},
      {{2015, 5, 9}, {10, 30, 0, 0}, kFilterBeforeRange},
      {{2015, 5, 11}, {10, 30, 0, 0}, kFilterAfterRange},
      {{2014, 12, 31}, {23, 0, 0, 0}, kFilterBeforeRange},
      {{2000, 0, 0}, {10, 30, 0, 0}, kFilterBeforeRange}, // before the first time stamp
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CheckEventAgainstEventFilter(EventAt(c.date, c.time), filter), c.expected)
        << int{c.date.day} << " " << int{c.time.hour} << ":" << int{c.time.minute} << ":"
        << int{c.time.second} << "." << c.time.millisecond;
  }
}

// A switched-off box gives kFilterKindOff, not a range answer. A kind that no box names passes
// even with every box off, '\0' included.
TEST(EventFilter, KindsUseTheirFirstEntry) {
  EventFilter filter; // the whole range of the default filter
  const LogEvent base = EventAt({2015, 5, 10}, {12, 0, 0, 0});
  const auto check = [&](char kind) {
    LogEvent event = base;
    event.kind = kind;
    return CheckEventAgainstEventFilter(event, filter);
  };
  EXPECT_EQ(check('D'), kFilterPass);
  filter.kinds[0].enabled = 0; // box 9
  EXPECT_EQ(check('D'), kFilterKindOff);
  EXPECT_EQ(check('A'), kFilterPass);
  filter.kinds[4].enabled = 0; // box 13 is kind A, box 10 alone decides I
  EXPECT_EQ(check('A'), kFilterKindOff);
  EXPECT_EQ(check('I'), kFilterPass);
  filter.kinds[1].enabled = 0;
  EXPECT_EQ(check('I'), kFilterKindOff);
  for (auto &kind : filter.kinds) {
    kind.enabled = 0;
  }
  // Kinds no box names always pass, an element without a kind included.
  for (const char kind : {'E', 'Q', '\0'}) {
    EXPECT_EQ(check(kind), kFilterPass) << kind;
  }
}

// The default range runs from 2000-01-01 to 2099-12-31 23:59:59.999, with all eight kinds on in
// the order DIFGAPSO. The first box has control id 9 and the last has 16.
TEST(EventFilter, DefaultRangeAndKinds) {
  const EventFilter filter;
  EXPECT_EQ(CompareCalDate(filter.from, {2000, 1, 1}), 0);
  EXPECT_EQ(CompareCalDate(filter.to, {2099, 12, 31}), 0);
  EXPECT_EQ(CompareTime(filter.toTime, {23, 59, 59, 999}), 0);
  std::string kinds;
  for (const auto &kind : filter.kinds) {
    EXPECT_NE(kind.enabled, 0);
    kinds += kind.kind;
  }
  EXPECT_EQ(kinds, "DIFGAPSO");
  EXPECT_EQ(filter.kinds[0].controlId, 9);
  EXPECT_EQ(filter.kinds[7].controlId, 16);
}

// Only X, Z and C fail IsRealEvent; any other character passes, including '\0'. Lowercase x passes
// too, so the check is case-sensitive.
TEST(LogTypes, RealEventsAreEverythingButTimeStampsStatesAndCounters) {
  for (const char kind : {'X', 'Z', 'C'}) {
    EXPECT_FALSE(IsRealEvent(kind)) << kind;
  }
  for (const char kind : {'A', 'D', 'E', 'F', 'G', 'I', 'O', 'P', 'S', 'Q', '\0', 'x'}) {
    EXPECT_TRUE(IsRealEvent(kind)) << kind;
  }
}

} // namespace
} // namespace sk::logconv
