/*
 * Tests the getters that turn a LogEvent into the text of each of the nine columns, using the
 * config lists to look up state, diagnosis and output texts. It also tests the helpers that write
 * and read the date and time at a row start and compose output file names.
 */
#include "logconv/core/event_columns.h"

#include <gtest/gtest.h>

namespace sk::logconv {
namespace {

ConfigLists Lists() {
  ConfigLists lists = NewConfigLists();
  // A nullopt entry is an index with no text; the getters write it as empty, as they do for an
  // index past the end.
  lists[kDoorState].texts = {"closed", "opening", std::nullopt};
  lists[kDiagName].texts = {"Motor current", "Supply", "Temp", "Speed", "Force"};
  lists[kDiagUnit].texts = {"mA", "V", "C", std::nullopt, "N"};
  lists[kOutputState].texts = {"off", "on"};
  return lists;
}

LogEvent Event(char kind, std::optional<std::string> n, std::optional<std::string> v,
               std::optional<std::string> m) {
  LogEvent event;
  event.kind = kind;
  event.n = std::move(n);
  event.v = std::move(v);
  event.m = std::move(m);
  return event;
}

TEST(EventColumns, HeadsAndNumberFormats) {
  const char *heads[] = {"Date", "Time",  "Door counter", "Door state", "Door position",
                         "Code", "Value", "Unit",         "Description"};
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    EXPECT_STREQ(atsColumnConfigC[i].header, heads[i]);
    // Only the time column carries a number format; [hh] lets hours run past 24.
    if (i == 1) {
      EXPECT_STREQ(atsColumnConfigC[i].numberFormat, "[hh]:mm:ss.000");
    } else {
      EXPECT_EQ(atsColumnConfigC[i].numberFormat, nullptr) << i;
    }
  }
}

TEST(EventColumns, KindDependentColumns) {
  struct Case {
    LogEvent event;
    const char *code, *value, *unit, *description;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {Event('A', "3", "1", "door"), "", "on", "", "door"},
      {Event('A', none, "5", none), "", "", "", ""},
      {Event('D', "1", "2300", "ignored"), "", "2300", "V", "Supply"},
      {Event('D', "7", "12", "message"), "", "12", "", ""}, // beyond the five names
      {Event('D', "3", "12", none), "", "12", "", "Speed"}, // unit text missing
      {Event('D', none, "12", "m"), "", "12", "", ""},
      {Event('E', "1234", "1", "input"), "E.4D2", "active", "", "input"},
      {Event('E', "4101", "0", none), "E.005", "inactive", "", ""},
      {Event('F', "10", "2", "fault"), "F.00A", "set", "", "fault"},
      {Event('F', "10", "0", "fault"), "F.00A", "cleared", "", "fault"},
      {Event('I', "255", "17", "i"), "I.0FF", "17", "", "i"},
      {Event('P', none, "8", "p"), "", "8", "", "p"},
      {Event('P', "2561", none, none), "P.A01", "", "", ""},
      {Event('G', "5", "x", "g"), "", "x", "", "g"},
      {Event('S', "5", "y", "s"), "", "y", "", "s"},
      {Event('O', "1", "2", "overflow"), "", "2", "", "overflow"},
      {Event('O', none, none, none), "", "", "", "EVENT LOST !!!"},
      {Event('Q', "1", "v", "m"), "unknown", "v", "", "m"},
      {Event('\0', "1", "v", "m"), "unknown", "v", "", "m"}, // no kind attribute
      {Event('Q', none, "v", none), "", "v", "", ""},
  };
  const ConfigLists lists = Lists();
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("kind ") + (c.event.kind ? c.event.kind : '0') + " n " +
                 c.event.n.value_or("-"));
    EXPECT_EQ(GetEventCode(c.event, lists), c.code);
    // v stands as it is except for three kinds. A looks v up in the output states, and 5 is past
    // both texts, so it is empty. E maps 1 and 0 to active and inactive. F maps 2 and 0 to set and
    // cleared.
    EXPECT_EQ(GetEventValue(c.event, lists), c.value);
    EXPECT_EQ(GetEventUnit(c.event, lists), c.unit);
    // The description is m, or the diagnosis name for D, and only O with no attributes gets a
    // fixed text.
    EXPECT_EQ(GetEventDescription(c.event, lists), c.description);
  }
}

TEST(EventColumns, CommonColumns) {
  const ConfigLists lists = Lists();
  LogEvent event = Event('I', "1", "1", std::nullopt);
  event.date = {2015, 5, 10};
  // Hour 24 is kept, not wrapped to the next day.
  event.time = {24, 0, 0, 500};
  event.doorCounter = 0xFFFFFFFFu;
  event.position = -120;
  event.doorState = 1;
  EXPECT_EQ(GetEventDate(event, lists), "10.05.2015");
  EXPECT_EQ(GetEventTime(event, lists), "24:00:00.500");
  EXPECT_EQ(GetEventDoorCounter(event, lists), "-1") << "written as a signed number";
  EXPECT_EQ(GetEventDoorPosition(event, lists), "-120");
  EXPECT_EQ(GetEventDoorState(event, lists), "opening");
  event.doorState = 2; // the text is absent
  EXPECT_EQ(GetEventDoorState(event, lists), "");
  event.doorState = 3; // beyond three texts
  EXPECT_EQ(GetEventDoorState(event, lists), "");
  // The getter table is in column order: 4 is the position, 8 the description.
  EXPECT_EQ(atpfGetEventAttribute[4], &GetEventDoorPosition);
  EXPECT_EQ(atpfGetEventAttribute[8], &GetEventDescription);
}

TEST(DateTimeText, FormatsLabelsAndProblemRowFields) {
  // The first argument is the buffer length counting the terminator: 20 fits the 19-character
  // label, while 0 or 1 leaves it empty. A comma separator adds .000 and a trailing comma, giving
  // two CSV fields.
  EXPECT_EQ(FormatDateTimeText(20, 2015, 5, 10, 8, 3, 9, ' '), "10.05.2015 08:03:09");
  EXPECT_EQ(FormatDateTimeText(260, 2015, 5, 10, 8, 3, 9, ','), "10.05.2015,08:03:09.000,");
  EXPECT_EQ(FormatDateTimeText(260, 2000, 1, 1, 0, 0, 0, ','), "01.01.2000,00:00:00.000,");
  EXPECT_EQ(FormatDateTimeText(1, 2015, 5, 10, 8, 3, 9, ' '), "");
  EXPECT_EQ(FormatDateTimeText(0, 2015, 5, 10, 8, 3, 9, ' '), "");
}

TEST(DateTimeText, ParsesTheStartOfARow) {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Returns how many fields were read: 7 for a full row start, 3 for a date alone, 0 for none and
  // -1 for null text.
  EXPECT_EQ(ParseDateTimeText("10.05.2015,08:03:09.000,5,", &year, &month, &day, &hour, &minute, &second), 7);
  EXPECT_EQ(year, 2015);
  EXPECT_EQ(month, 5);
  EXPECT_EQ(day, 10);
  EXPECT_EQ(hour, 8);
  EXPECT_EQ(minute, 3);
  EXPECT_EQ(second, 9);

  EXPECT_EQ(ParseDateTimeText("10.05.2015", &year, &month, &day, &hour, &minute, &second), 3);
  EXPECT_EQ(year, 2015);
  EXPECT_EQ(hour, 255) << "an unread field is written as all ones";
  EXPECT_EQ(second, 255);
  // Null output pointers are allowed.
  EXPECT_EQ(ParseDateTimeText("x", &year, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(year, 65535);
  EXPECT_EQ(ParseDateTimeText(nullptr, &year, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// Parts go folder, serial as eight zero-padded digits, _date_time, _suffixA, _suffixB and
// .extension, each absent one left out. The length counts the terminator, so 10 keeps nine
// characters.
TEST(OutputFileNames, ComposeInOrder) {
  const std::uint32_t serial = 12345;
  struct Case {
    std::size_t length;
    const char *folder;
    const std::uint32_t *serial;
    const char *suffixB, *extension, *suffixA;
    const char *expected;
  };
  const Case cases[] = {
      {260, "/out/report/", &serial, nullptr, "xml", "STARTUP",
       "/out/report/00012345_2015-05-10_08-03-09_STARTUP.xml"},
      {260, "/out/report/", &serial, nullptr, "xml", nullptr, "/out/report/00012345_2015-05-10_08-03-09.xml"},
      {260, "", &serial, "report", nullptr, nullptr, "00012345_2015-05-10_08-03-09_report"},
      {260, "", nullptr, "b", "e", "a", "_2015-05-10_08-03-09_a_b.e"},
      {10, "", &serial, "report", nullptr, nullptr, "00012345_"},
      {0, "", &serial, nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(BuildOutputFileName(c.length, c.folder, c.serial, c.suffixB, c.extension, c.suffixA, 2015, 5,
                                  10, 8, 3, 9),
              c.expected);
  }
}

} // namespace
} // namespace sk::logconv
