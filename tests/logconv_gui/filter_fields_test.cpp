/*
 * Checks how GetEventFilterDataFromPanel reads the tab's date and time fields and kind boxes into
 * an EventFilter. A field whose text reads as a valid date or time replaces the matching filter
 * member; any other text leaves that member as it was. Each parameterized case writes one control,
 * starts from a known filter, and expects either the parsed numbers or the untouched old value. A
 * second test switches two kind boxes off and checks that the filter then turns away a P event.
 */
#include "tests/logconv_gui/tab_fixture.h"

namespace sk::logconv::tabtest {
namespace {

// One field's text and the expected outcome; the three numbers are read in the order the field is
// written and are ignored when `taken` is false.
struct FieldCase {
  int control;
  std::string text;
  bool taken;
  int first = 0, second = 0, third = 0; // day, month, year or hour, minute, second when taken
};

class FilterFieldTest : public LogConvTabTest, public ::testing::WithParamInterface<FieldCase> {};

// Every member differs from what any case parses, so a field that is not taken shows as the old
// value and not as a coincidental match; toTime's 999 ms shows that milliseconds survive a taken
// time.
EventFilter StartFilter() {
  EventFilter filter;
  filter.from = {2010, 2, 3};
  filter.to = {2011, 4, 5};
  filter.fromTime = {1, 2, 3, 0};
  filter.toTime = {4, 5, 6, 999};
  return filter;
}

TEST_P(FilterFieldTest, AFieldIsTakenOnlyWhenItReadsAsAValidDateOrTime) {
  const FieldCase &c = GetParam();
  ui::SetCtrlVal(panel_, c.control, c.text);
  EventFilter filter = StartFilter();
  const EventFilter before = filter;

  GetEventFilterDataFromPanel(panel_, filter);

  const bool isDate = c.control == kFromDate || c.control == kToDate;
  if (isDate) {
    const CalDate &date = c.control == kFromDate ? filter.from : filter.to;
    const CalDate &old = c.control == kFromDate ? before.from : before.to;
    // CalDate is built year, month, day, so the case's third number goes first: "10.05.2015"
    // expects {2015, 5, 10}.
    const CalDate expected =
        c.taken ? CalDate{static_cast<std::uint16_t>(c.third), static_cast<std::uint8_t>(c.second),
                          static_cast<std::uint8_t>(c.first)}
                : old;
    EXPECT_EQ(CompareCalDate(date, expected), 0) << c.text;
  } else {
    const TimeOfDay &time = c.control == kFromTime ? filter.fromTime : filter.toTime;
    const TimeOfDay &old = c.control == kFromTime ? before.fromTime : before.toTime;
    // The time fields carry no milliseconds, so a taken time keeps the old millisecond: "23:59:59"
    // on kToTime expects {23, 59, 59, 999}.
    const TimeOfDay expected =
        c.taken ? TimeOfDay{static_cast<std::uint8_t>(c.first), static_cast<std::uint8_t>(c.second),
                            static_cast<std::uint8_t>(c.third), old.millisecond}
                : old;
    EXPECT_EQ(CompareTime(time, expected), 0) << c.text;
    EXPECT_EQ(time.millisecond, old.millisecond) << "milliseconds never change";
  }
}

// "5.5.15" is taken with year 15, not 2015; "31.12.2015 whatever" is taken with the trailing text
// ignored; "24:00:00", "12:30" and "12.30.00" are refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, FilterFieldTest,
    ::testing::Values(
        FieldCase{kFromDate, "10.05.2015", true, 10, 5, 2015},
        FieldCase{kToDate, "5.5.2015", true, 5, 5, 2015}, FieldCase{kToDate, "5.5.15", true, 5, 5, 15},
        FieldCase{kFromDate, "31.13.2015", false, 0, 0, 0}, FieldCase{kFromDate, "1.1", false, 0, 0, 0},
        FieldCase{kFromDate, "01-05-2015", false, 0, 0, 0}, FieldCase{kFromDate, "0.5.2015", false, 0, 0, 0},
        FieldCase{kToDate, "1.1.10000", false, 0, 0, 0}, FieldCase{kToDate, "", false, 0, 0, 0},
        FieldCase{kToDate, "99999999999.1.2015", false, 0, 0, 0},
        FieldCase{kFromDate, "31.12.2015 whatever", true, 31, 12, 2015},
        FieldCase{kToTime, "23:59:59", true, 23, 59, 59}, FieldCase{kFromTime, "0:0:0", true, 0, 0, 0},
        FieldCase{kToTime, "24:00:00", false, 0, 0, 0}, FieldCase{kFromTime, "12:60:00", false, 0, 0, 0},
        FieldCase{kFromTime, "12.30.00", false, 0, 0, 0}, FieldCase{kFromTime, "-1:00:00", false, 0, 0, 0},
        FieldCase{kToTime, "12:30", false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<FieldCase> &info) { return "Case" + std::to_string(info.index); });

TEST_F(LogConvTabTest, TheKindBoxesSwitchTheirKinds) {
  ui::SetCtrlVal(panel_, 11, 0); // F
  ui::SetCtrlVal(panel_, 14, 0); // P
  EventFilter filter;

  GetEventFilterDataFromPanel(panel_, filter);

  // Each kind entry is keyed by the id of its box, so only the entries for 11 and 14 may be off.
  for (const EventFilterKind &kind : filter.kinds) {
    const bool off = kind.controlId == 11 || kind.controlId == 14;
    EXPECT_EQ(kind.enabled, off ? 0 : 1) << kind.controlId;
  }
  LogEvent event;
  event.date = {2015, 5, 10};
  event.kind = 'P';
  // With the P box cleared, a P event is refused for its kind.
  EXPECT_EQ(CheckEventAgainstEventFilter(event, filter), kFilterKindOff);
}

} // namespace
} // namespace sk::logconv::tabtest
