/*
 * Tests the log reader on plain (descrambled) XML logs built with LogSpec and PlainLog and written
 * into a per-test folder. It covers the declaration check in FileVersion; LoadEventsFromLogFile
 * filling the header, the text lists and the events, with dates and times taken from time stamps
 * and with counter, door state and position carried forward; the quick checks against the
 * EventFilter's date range and kinds; parse error reports through the recording view; the shared
 * state atomic ending a read early; CompleteFileXmlFormat repairing cut logs; and TimeSpanOfLog.
 */
#include "logconv/core/log_reader.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/log_time_span.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/test_support.h"
#include "tests/logconv/log_fixture.h"
#include "tests/logconv/recording_view.h"

namespace sk::logconv {
namespace {

namespace fs = std::filesystem;
using sk::test::Entry;
using sk::test::LogSpec;
using sk::test::Ms;
using sk::test::TimeStamp;

// A small log of one day: a counter, a door state, a time stamp and three events.
LogSpec SmallLog(const std::string &lineEnd = "\n") {
  // The empty Door-Number is there to show that an empty value counts as absent, and "Other" is an
  // attribute the header does not keep. In the entries, C sets the door counter and Z the door
  // state. After the time stamp at 08:03:09, the "o" argument is a millisecond offset from that
  // stamp and "p" a position.
  LogSpec logSpec;
  logSpec.lineEnd = lineEnd;
  logSpec.header = {{"Unit", "KVB-S"},
                 {"File", "0001.log"},
                 {"Parameter-File", "para.xml"},
                 {"Door-Number", ""},
                 {"Other", "ignored"}};
  logSpec.doorstate = {"closed", "opening", "open"};
  logSpec.diagname = {"Motor current"};
  logSpec.diagunit = {"mA"};
  logSpec.outputstate = {"off", "on"};
  logSpec.entries = {Entry("C", "4711"),
                  Entry("Z", "2"),
                  TimeStamp(2015, 5, 10, Ms(8, 3, 9)),
                  Entry("I", "1", "1", "first", 123, -40),
                  Entry("F", "2", "1", "second", 500),
                  Entry("O", std::nullopt, "3", std::nullopt, 999)};
  return logSpec;
}

class LogReaderTest : public ::testing::Test {
protected:
  // Each test writes its logs into its own folder named after the test.
  void SetUp() override {
    dir_ = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }

  std::string Write(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / name;
    sk::test::WriteFileBytes(path, bytes);
    return path.string();
  }

  // A fresh ReadContext is built on every call from the fixture's members, so a test can change
  // filter_ or state_ between reads. The result is 0 when the read is kept and -1 otherwise, as
  // the tests below expect.
  int Read(const std::string &path, std::vector<LogEvent> &events, FileHeader *header = nullptr) {
    ReadContext context{filter_, state_, eventsRead_, &view_};
    return LoadEventsFromLogFile(path, header, lists_, events, context);
  }

  fs::path dir_;
  EventFilter filter_;
  std::atomic<std::uint32_t> state_{CONV_READING};
  // Counts events over every Read of a test; it is never reset by Read itself.
  std::atomic<std::uint32_t> eventsRead_{0};
  ConfigLists lists_ = NewConfigLists();
  sk::test::RecordingView view_;
};

// Only an exact leading <?xml version="1.0"?> with double quotes passes; nothing after it is
// needed. A byte order mark, single quotes, a declaration cut short, scrambled bytes or a missing
// file all fail.
TEST_F(LogReaderTest, FileVersionNeedsTheExactDeclaration) {
  EXPECT_TRUE(FileVersion(Write("good", "<?xml version=\"1.0\"?>\n<kvb-log />")));
  EXPECT_TRUE(FileVersion(Write("exact", "<?xml version=\"1.0\"?>")));
  EXPECT_FALSE(FileVersion(Write("single", "<?xml version='1.0'?>\n<kvb-log />")));
  EXPECT_FALSE(FileVersion(Write("bom", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n")));
  EXPECT_FALSE(FileVersion(Write("short", "<?xml version=\"1.0\"")));
  EXPECT_FALSE(FileVersion(Write("scrambled", "\x8f\x23\x11 garbage bytes that are long enough")));
  EXPECT_FALSE(FileVersion((dir_ / "missing").string()));
}

// Header values are found by position: 0 Unit, 1 File, kParameterFileEntry the parameter file, 3
// Door-Number. Index 4 stays absent because "Other" is not kept.
TEST_F(LogReaderTest, ReadsHeaderListsAndEvents) {
  FileHeader header = NewFileHeader();
  std::vector<LogEvent> events;
  ASSERT_EQ(Read(Write("log.xml", sk::test::PlainLog(SmallLog())), events, &header), 0);
  EXPECT_EQ(header[0].value, "KVB-S");
  EXPECT_EQ(header[1].value, "0001.log");
  EXPECT_EQ(header[kParameterFileEntry].value, "para.xml");
  EXPECT_EQ(header[3].value, std::nullopt) << "an empty value counts as absent";
  EXPECT_EQ(header[4].value, std::nullopt);
  ASSERT_EQ(lists_[kDoorState].texts.size(), 3u);
  EXPECT_EQ(lists_[kDoorState].texts[2], "open");
  EXPECT_EQ(lists_[kOutputState].texts[1], "on");
  EXPECT_EQ(lists_[kDiagUnit].texts[0], "mA");

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(eventsRead_.load(), 3u);
  const LogEvent &first = events[0];
  EXPECT_EQ(first.kind, 'I');
  EXPECT_EQ(first.date.year, 2015);
  EXPECT_EQ(first.date.month, 5);
  EXPECT_EQ(first.date.day, 10);
  EXPECT_EQ(first.time.hour, 8);
  EXPECT_EQ(first.time.second, 9);
  // The stamp's 08:03:09.000 plus the offset 123 gives second 9 and millisecond 123.
  EXPECT_EQ(first.time.millisecond, 123);
  EXPECT_EQ(first.doorCounter, 4711u);
  EXPECT_EQ(first.doorState, 2);
  EXPECT_EQ(first.position, -40);
  EXPECT_EQ(first.m, "first");
  EXPECT_EQ(events[1].position, -40) << "a position stays until the next one";
  EXPECT_EQ(events[1].time.millisecond, 500);
  // The O entry has no n and no m, so both stay absent, while its kind is still read.
  EXPECT_EQ(events[2].kind, 'O');
  EXPECT_EQ(events[2].n, std::nullopt);
  EXPECT_EQ(events[2].m, std::nullopt);
}

// Ten events come out of fourteen entries: the time stamps and the X, Z and C entries set state
// and are not events themselves.
TEST_F(LogReaderTest, ElementRules) {
  LogSpec logSpec = SmallLog();
  logSpec.entries = {
      Entry("I", "9", "9", "before any time stamp", 250),
      TimeStamp(2015, 5, 10, Ms(23, 59, 59, 500)),
      Entry("I", "1", "1", "past midnight", 1000),
      "<e n=\"5\" v=\"7\" m=\"no kind\" />",
      "<e type=\"P\" number=\"12\" value=\"3\" />",
      "<e t=\"G\" t2=\"S\" n=\"1\" />",
      Entry("D", "0", "12"),
      Entry("D", "00", "12"),
      Entry("D", "1", "12"),
      Entry("X", std::to_string(sk::test::PackLogDate(2015, 5, 11))), // without v: n is the time base
      Entry("I", "2", "1", "next day"),
      Entry("Z", "300"),
      Entry("C", "x"), // not a number: the counter stays
      Entry("I", "3", "1", "state", 0, 70000),
  };
  std::vector<LogEvent> events;
  // The event before any time stamp gets the date 2000-00-00, which this lower bound lets through.
  filter_.from = {2000, 0, 0}; // lets the event before the first time stamp through
  ASSERT_EQ(Read(Write("rules.xml", sk::test::PlainLog(logSpec)), events), 0);
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[0].date.year, 2000);
  EXPECT_EQ(events[0].date.month, 0);
  EXPECT_EQ(events[0].date.day, 0);
  EXPECT_EQ(events[0].time.millisecond, 250);
  // 23:59:59.500 plus 1000 ms gives 24:00:00.500: the hour runs past 23 instead of moving the
  // date.
  EXPECT_EQ(events[1].time.hour, 24);
  EXPECT_EQ(events[1].time.millisecond, 500);
  EXPECT_EQ(events[1].date.day, 10) << "past midnight keeps the date";
  EXPECT_EQ(events[2].kind, '\0') << "an element without t is an event";
  EXPECT_EQ(events[2].n, "5");
  EXPECT_EQ(events[3].kind, 'P') << "attributes count by their first letter";
  EXPECT_EQ(events[3].n, "12");
  EXPECT_EQ(events[3].v, "3");
  // The t attribute and then t2 both start with "t", so S, the later one, is kept as the kind.
  EXPECT_EQ(events[4].kind, 'S') << "a later attribute of the same letter wins";
  // A D entry with n "0" or "00" yields v "1200", while n "1" leaves v at "12", as the next three
  // checks show.
  EXPECT_EQ(events[5].v, "1200");
  EXPECT_EQ(events[6].v, "1200");
  EXPECT_EQ(events[7].v, "12");
  EXPECT_EQ(events[8].date.day, 11);
  // With no v, the packed date in n also serves as the milliseconds, so the hour equals that
  // number divided by 3600000.
  EXPECT_EQ(events[8].time.hour, sk::test::PackLogDate(2015, 5, 11) / 3600000);
  // The door state keeps only the low byte of 300, which is 44, and position 70000 wraps to the
  // int16 value 4464.
  EXPECT_EQ(events[9].doorState, 300 & 0xFF);
  EXPECT_EQ(events[9].position, static_cast<std::int16_t>(70000));
}

TEST_F(LogReaderTest, EventsWithoutKindNeverOverrunTheCollection) {
  // Many elements without t among few with one: every one of them is collected.
  LogSpec logSpec = SmallLog();
  logSpec.entries = {TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1")};
  for (int i = 0; i < 3000; ++i) {
    logSpec.entries.push_back("<e n=\"" + std::to_string(i) + "\" o=\"" + std::to_string(i) + "\" />");
  }
  std::vector<LogEvent> events;
  ASSERT_EQ(Read(Write("nokind.xml", sk::test::PlainLog(logSpec)), events), 0);
  EXPECT_EQ(events.size(), 3001u);
  EXPECT_EQ(events.back().n, "2999");
}

// SmallLog's only time stamp is 10 May 2015, so a range ending on 9 May or starting on 11 May
// skips the file. Such a read returns 0 without reading events or even the header.
TEST_F(LogReaderTest, QuickChecksAndRejectedLogs) {
  const std::string path = Write("log.xml", sk::test::PlainLog(SmallLog()));
  std::vector<LogEvent> events;
  FileHeader header = NewFileHeader();

  filter_.to = {2015, 5, 9}; // the log lies after the range: skipped, nothing read
  EXPECT_EQ(Read(path, events, &header), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(header[0].value, std::nullopt);

  filter_ = EventFilter{};
  filter_.from = {2015, 5, 11}; // before the range
  EXPECT_EQ(Read(path, events, &header), 0);
  EXPECT_TRUE(events.empty());

  // Resetting the whole filter clears the date bounds set above before the kinds are switched off.
  filter_ = EventFilter{};
  for (auto &kind : filter_.kinds) {
    kind.enabled = 0;
  }
  // In the range, but every event's kind is off; O is boxed, I and F too.
  EXPECT_EQ(Read(path, events, &header), -1);
  EXPECT_TRUE(events.empty());
  // Still 0 because none of the three reads above kept an event.
  EXPECT_EQ(eventsRead_.load(), 0u);

  LogSpec noEvents = SmallLog();
  // A log with no events still returns 0 when it is in range, and its header is read.
  noEvents.entries = {TimeStamp(2015, 5, 10, 0), Entry("C", "1")};
  EXPECT_EQ(Read(Write("empty.xml", sk::test::PlainLog(noEvents)), events, &header), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(header[kParameterFileEntry].value, "para.xml") << "the header is read for its parameter file";
}

TEST_F(LogReaderTest, MalformedLogIsReportedWithItsPosition) {
  const std::string path =
      Write("broken.xml", "<?xml version=\"1.0\"?>\n<kvb-log>\n<e t=\"I\" n=1 />\n</kvb-log>\n");
  std::vector<LogEvent> events;
  EXPECT_EQ(Read(path, events), -1);
  ASSERT_EQ(view_.parseErrors.size(), 1u);
  EXPECT_EQ(view_.parseErrors[0].first, path + " is corrupt");
  const std::string &report = view_.parseErrors[0].second;
  EXPECT_TRUE(report.starts_with("Errorcode: 0x")) << report;
  EXPECT_NE(report.find("\nLine:      3\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nCharacter: "), std::string::npos) << report;
  EXPECT_NE(report.find("\nReason:\n"), std::string::npos) << report;

  // A document type is refused by the loader: entities are never expanded.
  const std::string doctype =
      Write("doctype.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE kvb-log [<!ENTITY x \"y\">]>\n"
                           "<kvb-log><e t=\"I\" m=\"&x;\" /></kvb-log>\n");
  EXPECT_EQ(Read(doctype, events), -1);
  EXPECT_EQ(view_.parseErrors.size(), 2u);
  // A missing file also returns -1; how many reports it adds is not checked.
  EXPECT_EQ(Read((dir_ / "missing.xml").string(), events), -1);
}

// GeneratedLog writes 3000 events with a time stamp before every 100, so the walk sees 3030
// elements.
TEST_F(LogReaderTest, StateStopsTheWalk) {
  LogSpec logSpec = sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 3000);
  const std::string path = Write("big.xml", sk::test::PlainLog(logSpec));
  std::vector<LogEvent> events;

  // Save what was read: the element in hand is finished, the walk ends and keeps the events so far.
  view_.onLabel = [&](Progress, const std::string &) { state_ = CONV_SAVING; };
  EXPECT_EQ(Read(path, events), 0);
  EXPECT_EQ(events.size(), 2u);
  // The progress label shows the date as day.month.year with the first stamp's time.
  EXPECT_EQ(view_.labels[Progress::Events].front(), "10.05.2015 08:00:00 reading");

  // Stop now: nothing is kept.
  state_ = CONV_READING;
  view_.onLabel = [&](Progress, const std::string &) { state_ = CONV_IDLE; };
  EXPECT_EQ(Read(path, events), -1);
  EXPECT_TRUE(events.empty());

  state_ = CONV_READING;
  view_.onLabel = nullptr;
  // Reset because eventsRead_ still holds the counts from the two reads above.
  eventsRead_ = 0;
  EXPECT_EQ(Read(path, events), 0);
  EXPECT_EQ(events.size(), 3000u);
  EXPECT_EQ(eventsRead_.load(), 3000u);
  EXPECT_EQ(view_.bars[Progress::Events].maximum, 3000u + 30u + 1u) << "every element counts";
}

// Cut-off logs, in LF and CR LF files.
TEST_F(LogReaderTest, RepairOfCutLogs) {
  struct Case {
    const char *name;
    // Cuts the complete log text (whose last entry line is `last`) to the damaged file.
    std::function<std::string(const std::string &full, const std::string &nl)> cut;
    RepairResult expected;
    std::size_t events; // after the repair; the complete log has 3
  };
  // Keeps everything before the last closing root tag, including the last entry's line end.
  const auto untilTag = [](const std::string &full) { return full.substr(0, full.rfind("</kvb-log>")); };
  const Case cases[] = {
      {"complete", [](const std::string &full, const std::string &) { return full; }, RepairResult::Complete,
       3},
      {"complete without final line end",
       [](const std::string &full, const std::string &nl) { return full.substr(0, full.size() - nl.size()); },
       RepairResult::Complete, 3},
      {"complete with padding",
       [](const std::string &full, const std::string &) { return full + std::string(40, '\0'); },
       RepairResult::Complete, 3},
      {"cut after an element's line end",
       [&](const std::string &full, const std::string &) { return untilTag(full); }, RepairResult::Repaired,
       3},
      {"cut after an element without line end",
       [&](const std::string &full, const std::string &nl) {
         const std::string text = untilTag(full);
         return text.substr(0, text.size() - nl.size());
       },
       RepairResult::Repaired, 3},
      {"cut inside an element",
       [&](const std::string &full, const std::string &) { return untilTag(full) + "<e t=\"I\" n=\"4"; },
       RepairResult::Repaired, 3},
      {"cut inside a value that holds a tag end",
       [&](const std::string &full, const std::string &) { return untilTag(full) + "<e t=\"I\" m=\"a />"; },
       RepairResult::Repaired, 3},
      {"cut at the start of a line",
       [&](const std::string &full, const std::string &) { return untilTag(full) + "<"; },
       RepairResult::Repaired, 3},
      {"cut inside the last of the three",
       [&](const std::string &full, const std::string &nl) {
         const std::string text = untilTag(full);
         // Drops the line end and the last four characters of the final O entry, so that entry is
         // lost and two events remain.
         return text.substr(0, text.size() - nl.size() - 4);
       },
       RepairResult::Repaired, 2},
      {"cut in the head", [](const std::string &full, const std::string &) { return full.substr(0, 60); },
       RepairResult::Unrepairable, 0},
      {"shorter than a tag", [](const std::string &full, const std::string &) { return full.substr(0, 20); },
       RepairResult::Unrepairable, 0},
  };
  for (const std::string nl : {"\n", "\r\n"}) {
    const std::string full = sk::test::PlainLog(SmallLog(nl));
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (nl.size() == 2 ? " (CR LF)" : " (LF)"));
      const std::string damaged = c.cut(full, nl);
      const std::string path = Write("cut.xml", damaged);
      EXPECT_EQ(CompleteFileXmlFormat(path), c.expected);
      const std::string after = sk::test::ReadFileBytes(path);
      if (c.expected != RepairResult::Repaired) {
        EXPECT_EQ(after, damaged) << "left unchanged";
      } else {
        EXPECT_GE(after.size(), damaged.size());
        EXPECT_EQ(CompleteFileXmlFormat(path), RepairResult::Complete) << "a repaired log is complete";
      }
      std::vector<LogEvent> events;
      const int result = Read(path, events);
      EXPECT_EQ(events.size(), c.events);
      EXPECT_EQ(result, c.events > 0 ? 0 : -1);
    }
  }
  // A file that cannot be opened is reported as Unreadable, not Unrepairable.
  EXPECT_EQ(CompleteFileXmlFormat((dir_ / "missing").string()), RepairResult::Unreadable);
}

// The span runs from the earliest stamp (9 May 23:00) to the latest (11 May 7:00), which the
// offset 2500 of the last event moves to 07:00:02.500.
TEST_F(LogReaderTest, TimeSpanOfALog) {
  const auto Span = [](const std::string &bytes) {
    MemorySource source(bytes, 4096);
    return TimeSpanOfLog(source);
  };
  LogSpec logSpec = SmallLog();
  logSpec.entries = {TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 100),
                  TimeStamp(2015, 5, 9, Ms(23, 0, 0)), Entry("I", "1", "1", "b", 200),
                  TimeStamp(2015, 5, 11, Ms(7, 0, 0)), Entry("I", "1", "1", "c", 300),
                  Entry("I", "1", "1", "d", 2500)};
  const LogTimeSpan span = Span(sk::test::PlainLog(logSpec));
  EXPECT_EQ(CompareCalDate(span.from, {2015, 5, 9}), 0);
  EXPECT_EQ(CompareTime(span.fromTime, {23, 0, 0, 0}), 0);
  EXPECT_EQ(CompareCalDate(span.to, {2015, 5, 11}), 0);
  EXPECT_EQ(CompareTime(span.toTime, {7, 0, 2, 500}), 0) << "the last event's offset moves the end";

  // The latest stamp is not the last one: the end takes the offset before that stamp.
  logSpec.entries = {TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 700),
                  TimeStamp(2015, 5, 12, Ms(9, 0, 0)), Entry("I", "1", "1", "b", 200),
                  TimeStamp(2015, 5, 11, Ms(7, 0, 0)), Entry("I", "1", "1", "c", 300)};
  const LogTimeSpan odd = Span(sk::test::PlainLog(logSpec));
  EXPECT_EQ(CompareCalDate(odd.to, {2015, 5, 12}), 0);
  EXPECT_EQ(CompareTime(odd.toTime, {9, 0, 0, 700}), 0);

  // An empty log gives the widest span, from 2000-01-01 to 2099-12-31 23:59:59.999.
  const LogTimeSpan missing = Span("");
  EXPECT_EQ(CompareCalDate(missing.from, {2000, 1, 1}), 0);
  EXPECT_EQ(CompareCalDate(missing.to, {2099, 12, 31}), 0);
  EXPECT_EQ(CompareTime(missing.toTime, {23, 59, 59, 999}), 0);

  logSpec.entries = {Entry("I", "1", "1", "a", 700)};
  const LogTimeSpan none = Span(sk::test::PlainLog(logSpec));
  // A log with no time stamps leaves "from" after "to", so a range check on it never matches.
  EXPECT_GT(CompareCalDate(none.from, none.to), 0) << "without time stamps the span is inverted";
}

} // namespace
} // namespace sk::logconv
