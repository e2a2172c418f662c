// A log read in pieces must give what the whole-document reading gives on the same bytes, whatever
// the piece size; what it does not read itself it leaves to that reading.
#include "logconv/core/log_reader.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/log_time_span.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/logconv/log_fixture.h"
#include "tests/logconv/recording_view.h"

namespace sk::logconv {
namespace {

using sk::test::Entry;
using sk::test::LogSpec;
using sk::test::Ms;
using sk::test::TimeStamp;

// Ties every event field the two readings must agree on into a tuple of references, so one ==
// compares date, time, position, door counter and state, kind and the n, v and m values; a field
// left out here would go unchecked in ExpectSame.
auto Fields(const LogEvent &e) {
  return std::tie(e.date.year, e.date.month, e.date.day, e.time.hour, e.time.minute, e.time.second,
                  e.time.millisecond, e.position, e.doorCounter, e.doorState, e.kind, e.n, e.v, e.m);
}

// Begin counts its calls and keeps the announced count, and Take stores each event and answers
// false once stopAfter events are held. With stopAfter 5, the fifth Take leaves five events, 5 < 5
// fails and the walk ends; stopAfter 0 never refuses.
class CollectingSink final : public EventSink {
public:
  void Begin(std::uint32_t count) override {
    ++begun;
    expected = count;
  }
  bool Take(LogEvent &&event) override {
    events.push_back(std::move(event));
    return stopAfter == 0 || events.size() < stopAfter;
  }
  int begun = 0;
  std::uint32_t expected = 0;
  std::size_t stopAfter = 0;
  std::vector<LogEvent> events;
};

// Both readers fill this one shape, so ExpectSame can compare them. An empty result means the
// piece reader declined the log and left it to the whole reading; expected is filled only by
// Pieces, from the sink's Begin.
struct Reading {
  std::optional<int> result;
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
  std::vector<LogEvent> events;
  std::vector<std::string> labels;
  std::uint32_t counted = 0;
  std::uint32_t expected = 0;
};

// Fresh atomics and a fresh view per call start the state at CONV_READING and the counter at zero,
// so counted and the Events labels belong to this reading alone.
Reading Whole(const std::string &bytes, const EventFilter &filter) {
  Reading reading;
  std::atomic<std::uint32_t> state{CONV_READING}, counted{0};
  sk::test::RecordingView view;
  ReadContext context{filter, state, counted, &view};
  reading.result =
      LoadEventsFromLogBytes(bytes, "log", &reading.header, reading.lists, reading.events, context);
  reading.labels = view.labels[Progress::Events];
  reading.counted = counted;
  return reading;
}

// Also checks the contract with the sink. A reading that gives a result announces the events
// exactly once, and one that declines has not touched the sink, so the whole reading can start
// over without duplicates.
Reading Pieces(const std::string &bytes, const EventFilter &filter, std::size_t piece) {
  Reading reading;
  std::atomic<std::uint32_t> state{CONV_READING}, counted{0};
  sk::test::RecordingView view;
  ReadContext context{filter, state, counted, &view};
  MemorySource source(bytes, piece);
  CollectingSink sink;
  reading.result = LoadEventsFromLogPieces(source, &reading.header, reading.lists, sink, context);
  if (reading.result) {
    EXPECT_EQ(sink.begun, 1) << "the sink learns once that the events begin";
  } else {
    EXPECT_EQ(sink.begun, 0);
    EXPECT_TRUE(sink.events.empty()) << "nothing reaches the sink of a log read whole instead";
  }
  reading.events = std::move(sink.events);
  reading.expected = sink.expected;
  reading.labels = view.labels[Progress::Events];
  reading.counted = counted;
  return reading;
}

// The piece reading must give a result for these logs, equal to the whole reading's. Header values
// and list texts are compared by the whole reading's indexes; both sides are built by
// NewFileHeader and NewConfigLists.
void ExpectSame(const Reading &whole, const Reading &pieces, const std::string &what) {
  ASSERT_TRUE(pieces.result.has_value()) << what;
  EXPECT_EQ(*pieces.result, *whole.result) << what;
  // Events and the announced count are compared only for a result of 0; for other results the
  // header, lists, labels and counter must still match.
  if (*whole.result == 0) {
    ASSERT_EQ(pieces.events.size(), whole.events.size()) << what;
    for (std::size_t i = 0; i < whole.events.size(); ++i) {
      EXPECT_TRUE(Fields(pieces.events[i]) == Fields(whole.events[i])) << what << ", event " << i;
    }
    EXPECT_EQ(pieces.expected, whole.events.size()) << what;
  }
  for (std::size_t i = 0; i < whole.header.size(); ++i) {
    EXPECT_EQ(pieces.header[i].value, whole.header[i].value) << what << ", header " << i;
  }
  for (std::size_t i = 0; i < whole.lists.size(); ++i) {
    EXPECT_EQ(pieces.lists[i].texts, whole.lists[i].texts) << what << ", list " << i;
  }
  EXPECT_EQ(pieces.labels, whole.labels) << what;
  EXPECT_EQ(pieces.counted, whole.counted) << what;
}

LogSpec Day(std::vector<std::string> entries) {
  LogSpec log;
  log.header = {{"Unit", "KVB-S"}, {"File", "0001.log"}, {"Parameter-File", "para.xml"}, {"Door-Number", ""}};
  log.doorstate = {"closed", "opening", "open"};
  log.diagname = {"Motor current"};
  log.diagunit = {"mA"};
  log.outputstate = {"off", "on"};
  log.entries = std::move(entries);
  return log;
}

// The sizes run from one byte, where every tag and escape is split between pieces, through 7 and
// 64 to 4096 and 1 MiB, where each log here arrives in one piece.
constexpr std::size_t kPieceSizes[] = {1, 7, 64, 4096, 1 << 20};

TEST(LogPieces, SameAsTheWholeReadingForLogsInThePlainForm) {
  LogSpec crlf = Day({Entry("C", "4711"), TimeStamp(2015, 5, 10, Ms(8, 3, 9)), Entry("I", "1", "1", "a", 5)});
  crlf.lineEnd = "\r\n";
  LogSpec cut = sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 50);
  cut.closed = false;
  // This log has entity and character references in values and in the root's attribute, and single
  // quotes. It also has a repeated attribute n, an element closed by an end tag, and a root end
  // tag with a space before '>'.
  const std::string escaped = "<?xml version=\"1.0\"?>\n<kvb-log Unit=\"a&amp;b &lt;&gt; &#228;&#xE4;\">\n"
                              "<e t='I' n=\"1\" v=\"&quot;x&apos;\" m=\"T\xC3\xBCr > &#65; \xE4\" />\n"
                              "<e t=\"I\" n=\"2\" n=\"3\" type=\"X\"/>\n"
                              "<e t=\"G\" n=\"1\"></e>\n</kvb-log >\n";
  // All on one line: two config elements, two doorstate lists, a name without txt, a name with a
  // child element, and an e inside evdesclist before the events.
  const std::string nested = "<?xml version=\"1.0\"?><kvb-log><config><doorstate><name txt=\"a\"/>"
                             "<name/><name txt=\"c\"><x/></name></doorstate><doorstate><name txt=\"z\"/>"
                             "</doorstate><diagname/></config><config><diagunit><name txt=\"no\"/></diagunit>"
                             "</config><evdesclist><evdesc abbr=\"I\" desc=\"in\"/><e t=\"I\"/></evdesclist>"
                             "<e t=\"Z\" n=\"1\"/><e t=\"I\" n=\"1\" m=\"deep\"/></kvb-log>";
  // Only a time stamp and a counter C, a kind IsRealEvent rejects.
  const std::string noEvents =
      sk::test::PlainLog(Day({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("C", "1")}));
  const std::string empty = "<?xml version=\"1.0\"?>\n<kvb-log Unit=\"x\"/>\n";
  // Characters outside Latin-1 appear as raw UTF-8 and as decimal and hexadecimal references. The
  // log also has a reference to a control character, text shaped like _x0041_, and single bytes
  // that begin no complete UTF-8 sequence.
  const std::string beyondLatin1 =
      "<?xml version=\"1.0\"?>\n<kvb-log Unit=\"\xE2\x82\xAC &#x20AC;\">\n"
      "<e t=\"I\" n=\"1\" m=\"&#x20AC;&#128512;\xF0\x9F\x98\x80\xE9_x0041_\" />\n"
      "<e t=\"I\" n=\"2\" v=\"&#1;\xC3\" />\n</kvb-log>\n";
  const std::pair<const char *, std::string> logs[] = {
      {"small", sk::test::PlainLog(
                    Day({Entry("C", "4711"), Entry("Z", "2"), TimeStamp(2015, 5, 10, Ms(8, 3, 9)),
                         Entry("I", "1", "1", "first", 123, -40), Entry("D", "0", "12"),
                         Entry(std::nullopt, "7", "1"), Entry("O", std::nullopt, "3", std::nullopt, 9)}))},
      {"crlf", sk::test::PlainLog(crlf)},
      {"cut and repaired", sk::test::PlainLog(cut)},
      {"escapes, quotes and repeats", escaped},
      {"nesting and other elements", nested},
      {"no real events", noEvents},
      {"no elements", empty},
      {"characters beyond Latin-1", beyondLatin1},
      {"generated 2100", sk::test::PlainLog(sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 2100))},
  };
  EventFilter all;
  EventFilter day;
  day.from = day.to = {2015, 5, 10};
  day.fromTime = {8, 0, 0, 0};
  day.toTime = {8, 0, 10, 0};
  EventFilter after;
  after.from = {2016, 1, 1};
  EventFilter before;
  before.to = {2014, 12, 31};
  EventFilter noInputs;
  noInputs.kinds[1].enabled = 0;
  const std::pair<const char *, EventFilter> filters[] = {
      {"all", all}, {"part of the day", day}, {"after", after}, {"before", before}, {"no inputs", noInputs}};
  for (const auto &[name, plain] : logs) {
    std::string bytes = plain;
    (void)CompleteXmlBytes(bytes); // both readings see the same bytes, closed or not
    for (const auto &[filterName, filter] : filters) {
      // The whole reading runs once per log and filter, and every piece size must reproduce it.
      const Reading whole = Whole(bytes, filter);
      for (const std::size_t piece : kPieceSizes) {
        ExpectSame(whole, Pieces(bytes, filter, piece),
                   std::string(name) + ", " + filterName + ", pieces of " + std::to_string(piece));
      }
    }
  }
}

// Every log here breaks the plain form, so the piece reader declines at every piece size. It has
// shown no Events label, which leaves the view clean for the whole reading.
TEST(LogPieces, LeavesWhatItDoesNotReadToTheWholeReading) {
  const std::string head = "<?xml version=\"1.0\"?>\n<kvb-log>\n<e t=\"I\" n=\"1\" />\n";
  // In "broken late", head.substr(22) drops the 22-byte declaration line, so a root start tag and
  // one event repeat before the unfinished tag.
  const std::pair<const char *, std::string> logs[] = {
      {"broken attribute", head + "<e t=\"I\" n=1 />\n</kvb-log>\n"},
      {"broken late, after a piece of events", head + head.substr(22) + "<e t=\"I\"\n</kvb-log>\n"},
      {"unclosed root", head},
      {"mismatched end", head + "</kvb>\n"},
      {"comment", head + "<!-- note -->\n</kvb-log>\n"},
      {"text", head + "words\n</kvb-log>\n"},
      {"line end in a value", head + "<e t=\"I\" m=\"a\nb\" />\n</kvb-log>\n"},
      {"unknown escape", head + "<e t=\"I\" m=\"&nbsp;\" />\n</kvb-log>\n"},
      {"reference to no character", head + "<e t=\"I\" m=\"&#xD800;\" />\n</kvb-log>\n"},
      {"no declaration", "<kvb-log><e t=\"I\"/></kvb-log>"},
      {"second root", head + "</kvb-log>\n<kvb-log/>\n"},
      {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE kvb-log>\n<kvb-log/>\n"},
  };
  for (const auto &[name, bytes] : logs) {
    for (const std::size_t piece : kPieceSizes) {
      const Reading pieces = Pieces(bytes, EventFilter{}, piece);
      EXPECT_FALSE(pieces.result.has_value()) << name << ", pieces of " << piece;
      EXPECT_TRUE(pieces.labels.empty()) << name;
    }
  }
  // Well-formed but not in the plain form: the whole reading reads it, so nothing is lost.
  EventFilter any;
  // The start 2000-0-0 lies below the default start 2000-1-1, so the one event, read before any
  // time stamp, is not dropped as before the range.
  any.from = {2000, 0, 0};
  const Reading whole = Whole(head + "<!-- note -->\n</kvb-log>\n", any);
  EXPECT_EQ(whole.result, 0);
  EXPECT_EQ(whole.events.size(), 1u);
}

// When a progress label switches the state, the events already read stay. A switch to CONV_SAVING
// still returns 0, and one to CONV_IDLE returns -1.
TEST(LogPieces, StopsWhereTheRunStopsAndWhereTheSinkRefuses) {
  const std::string bytes = sk::test::PlainLog(sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 2500));
  // The run answers "yes" at the first progress label: what was read before stays.
  for (const std::uint32_t stopTo : {CONV_SAVING, CONV_IDLE}) {
    std::atomic<std::uint32_t> state{CONV_READING}, counted{0};
    sk::test::RecordingView view;
    // The shared state changes inside the label callback, so the reader meets the new state right
    // after showing its first label.
    view.onLabel = [&](Progress, const std::string &) { state = stopTo; };
    EventFilter filter;
    ReadContext context{filter, state, counted, &view};
    MemorySource source(bytes, 100);
    CollectingSink sink;
    ConfigLists lists = NewConfigLists();
    // No header pointer is passed here, and the reading still returns a result.
    const auto result = LoadEventsFromLogPieces(source, nullptr, lists, sink, context);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, stopTo == CONV_SAVING ? 0 : -1);
    EXPECT_EQ(sink.events.size(), 2u) << "the label comes after the first event; one more is read";
    EXPECT_EQ(counted.load(), 2u);
  }
  {
    std::atomic<std::uint32_t> state{CONV_READING}, counted{0};
    EventFilter filter;
    ReadContext context{filter, state, counted, nullptr};
    MemorySource source(bytes, 100);
    CollectingSink sink;
    // Take answers false once five events are held, and the reading still returns 0, not a
    // failure.
    sink.stopAfter = 5;
    ConfigLists lists = NewConfigLists();
    EXPECT_EQ(LoadEventsFromLogPieces(source, nullptr, lists, sink, context), 0);
    EXPECT_EQ(sink.events.size(), 5u) << "a refused event ends the walk";
  }
}

// The time span must match the whole reading's at every piece size. The cases are stamps out of
// order, equal stamps, a missing or non-numeric offset, no stamps, and a long generated log.
TEST(LogPieces, TimeSpanAsTheWholeReadingGivesIt) {
  const auto plainLog = [](std::vector<std::string> entries) {
    LogSpec log = Day(std::move(entries));
    return sk::test::PlainLog(log);
  };
  const std::pair<const char *, std::string> logs[] = {
      {"the last stamp is the latest",
       plainLog({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 100),
                 TimeStamp(2015, 5, 9, Ms(23, 0, 0)), Entry("I", "1", "1", "b", 200),
                 TimeStamp(2015, 5, 11, Ms(7, 0, 0)), Entry("I", "1", "1", "c", 300),
                 Entry("I", "1", "1", "d", 2500)})},
      {"a later stamp is earlier",
       plainLog({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 700),
                 TimeStamp(2015, 5, 12, Ms(9, 0, 0)), Entry("I", "1", "1", "b", 200),
                 TimeStamp(2015, 5, 11, Ms(7, 0, 0)), Entry("I", "1", "1", "c", 300)})},
      {"the last element has no offset",
       plainLog(
           {TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 700), Entry("I", "1", "1", "b")})},
      {"an offset that is no number",
       plainLog({Entry("I", "1", "1", "a", 700), "<e t=\"I\" o=\"x\" />", TimeStamp(2015, 5, 12, Ms(9, 0, 0)),
                 TimeStamp(2015, 5, 11, Ms(7, 0, 0))})},
      {"equal stamps", plainLog({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a", 5),
                                 TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "b", 9)})},
      {"no stamps", plainLog({Entry("I", "1", "1", "a", 700)})},
      {"generated", sk::test::PlainLog(sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 1500))},
  };
  // Two spans match when both dates compare equal under CompareCalDate and both times under
  // CompareTime.
  const auto same = [](const LogTimeSpan &a, const LogTimeSpan &b) {
    return CompareCalDate(a.from, b.from) == 0 && CompareCalDate(a.to, b.to) == 0 &&
           CompareTime(a.fromTime, b.fromTime) == 0 && CompareTime(a.toTime, b.toTime) == 0;
  };
  for (const auto &[name, bytes] : logs) {
    const LogTimeSpan whole = span_readings::Whole(bytes);
    for (const std::size_t piece : kPieceSizes) {
      MemorySource source(bytes, piece);
      const auto pieces = span_readings::Streamed(source);
      ASSERT_TRUE(pieces.has_value()) << name;
      EXPECT_TRUE(same(*pieces, whole)) << name << ", pieces of " << piece;
    }
  }
  // The unquoted n=1 breaks the plain form, so the streamed span reading returns no value.
  const std::string broken = "<?xml version=\"1.0\"?>\n<kvb-log><e t=\"X\" n=1 /></kvb-log>\n";
  MemorySource source(broken, 7);
  EXPECT_FALSE(span_readings::Streamed(source).has_value()) << "read whole instead";
}

// PlanRepair sees only the last tail bytes, with their offset and the log's full size. It must
// plan what CompleteXmlBytes does on the whole log, or ask for more. For a 3000-byte log and tail
// 100 it gets bytes 2900 to 2999; a log shorter than the tail is given whole at offset 0.
TEST(RepairPlan, FromTheLastBytesAloneAsFromTheWholeLog) {
  LogSpec lf = sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 300);
  lf.closed = false;
  LogSpec crlf = lf;
  crlf.lineEnd = "\r\n";
  std::vector<std::string> logs;
  for (const LogSpec &shape : {lf, crlf}) {
    const std::string plain = sk::test::PlainLog(shape);
    // Cut at every point of the last few lines, and a complete one.
    for (std::size_t cut = plain.size() - 200; cut <= plain.size(); cut += 7) {
      logs.push_back(plain.substr(0, cut));
    }
    logs.push_back(plain + "</kvb-log>\n");
  }
  // The 5000 spaces are longer than every tail tried, so no tail holds the root's start tag;
  // "short" has no declaration at all.
  logs.push_back("<?xml version=\"1.0\"?>\n<kvb-log>" + std::string(5000, ' '));
  logs.push_back("short");
  for (const std::string &log : logs) {
    std::string whole = log;
    const RepairResult expected = CompleteXmlBytes(whole);
    for (const std::size_t tail : {std::size_t{24}, std::size_t{40}, std::size_t{100}, std::size_t{4096}}) {
      const std::size_t offset = log.size() > tail ? log.size() - tail : 0;
      const RepairPlan plan = PlanRepair(std::string_view(log).substr(offset), offset, log.size());
      // needsMore is accepted only when bytes before the tail were withheld.
      if (plan.needsMore) {
        EXPECT_NE(offset, 0u) << "the whole log always decides";
        continue;
      }
      EXPECT_EQ(plan.result, expected);
      // A repaired plan keeps the first keep bytes and appends suffix, and any other result leaves
      // the log as it was. Either way the bytes must equal what CompleteXmlBytes produced.
      const std::string repaired =
          plan.result == RepairResult::Repaired ? log.substr(0, plan.keep) + plan.suffix : log;
      EXPECT_EQ(repaired, whole) << "tail " << tail;
    }
  }
}

} // namespace
} // namespace sk::logconv
