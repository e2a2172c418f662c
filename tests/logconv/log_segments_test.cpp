// A large log read by helper threads in segments: the workbooks hold the very rows that one reading
// makes, whatever the segments' size, and a log the segments cannot read alone is read by one thread.
#include "logconv/core/log_segments.h"

#include <sched.h>

#include <atomic>
#include <cstring>
#include <map>
#include <system_error>

#include "logconv/core/csv_rows.h"
#include "tests/logconv/conversion_fixture.h"

namespace sk::logconv {
namespace {

using namespace sk::test;
using namespace fixture;

// Everything that moves the values carried from one element to the next, texts with escapes and
// characters of every width, a day change, kinds the filter drops and events before and after its range.
LogSpec MixedLog(int events) {
  LogSpec log = Log({}, "para.xml");
  log.doorstate = {"closed", "opening", "open", "closing"};
  log.diagname = {"d&1", "M\xC3\xBCller"};
  std::uint32_t ms = Ms(7, 59, 0);
  int day = 10;
  for (int i = 0; i < events; ++i) {
    if (i % 37 == 0) {
      log.entries.push_back(TimeStamp(2015, 5, day, ms));
      ms += 997;
    }
    if (i == events / 2) {
      ++day; // a date alone: the time base is the date's number until the next stamp
      log.entries.push_back(Entry("X", std::to_string(PackLogDate(2015, 5, day))));
    }
    const std::string n = std::to_string(i % 5);
    switch (i % 11) {
    case 0:
      log.entries.push_back(Entry("Z", std::to_string(i % 4), std::nullopt, std::nullopt, i % 900));
      break;
    case 1:
      log.entries.push_back(Entry("C", std::to_string(1000 + i)));
      break;
    case 2:
      log.entries.push_back(Entry("D", "0", std::to_string(i), "a<b & \"c\"", i % 900, i % 300));
      break;
    case 3:
      log.entries.push_back(Entry("F", n, "1", "dropped by the filter", i % 900));
      break;
    case 4:
      log.entries.push_back(Entry("S", n, "2", "\xE2\x82\xAC \xF0\x9F\x98\x80", i % 900, -(i % 50)));
      break;
    default:
      log.entries.push_back(Entry("I", std::to_string(i % 4096), std::to_string(i % 2), "input", i % 900));
      break;
    }
  }
  return log;
}

class SegmentedConversion : public ConversionTest {
protected:
  // Every workbook's sheet as its bytes, by name.
  std::map<std::string, std::string> Sheets() const {
    std::map<std::string, std::string> sheets;
    for (const std::string &name : Workbooks()) {
      if (name.ends_with(".xlsx")) {
        sheets[name] =
            ReadZipMember((out_ / "report" / name).string(), "xl/worksheets/sheet1.xml").value_or("");
      }
    }
    return sheets;
  }
  void ConvertWith(std::size_t segmentBytes, bool threads) {
    fs::remove_all(out_ / "report");
    view_ = RecordingView{};
    view_.saveAnswer = {SaveAnswer::Chosen, (out_ / "report.xls").string()};
    EventFilter filter;
    filter.from = {2015, 5, 10};
    filter.fromTime = {8, 0, 5, 0};
    filter.to = {2015, 5, 11};
    filter.toTime = {23, 59, 59, 999};
    filter.kinds[2].enabled = 0; // F
    view_.filterFromPanel = filter;
    context_.segmentBytes = segmentBytes;
    context_.startThread = [threads](std::function<void()> work) -> std::thread {
      if (!threads) {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
      }
      return std::thread(std::move(work));
    };
    ASSERT_EQ(Convert(), 0);
    EXPECT_EQ(view_.status, "Events have been converted.");
  }
};

TEST_F(SegmentedConversion, SegmentsGiveTheRowsOfOneReading) {
  const auto folder = fixture_->LogFolder("LOG", 1);
  // Two workbooks of rows, and a log that ends without its root's end tag (repaired as it is read).
  AddLog("LOG", 1, "large.log", MixedLog(95000));
  LogSpec cut = MixedLog(3000);
  cut.closed = false;
  AddLog("LOG", 1, "cut.log", cut);
  fixture_->AddScrambled(folder, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
  fixture_->AddIdx(folder, {"large.log", "cut.log"});

  ConvertWith(kSegmentBytes, false);
  const auto single = Sheets();
  const std::uint32_t events = context_.eventsRead.load();
  ASSERT_EQ(single.size(), 2u) << events;
  ASSERT_GT(events, 65527u);

  // Segments of a few tags, most of them cut by a segment's end, and of many.
  for (const std::size_t bytes : {std::size_t{300}, std::size_t{65536}}) {
    SCOPED_TRACE(bytes);
    ConvertWith(bytes, true);
    EXPECT_EQ(context_.eventsRead.load(), events);
    const auto segmented = Sheets();
    ASSERT_EQ(segmented.size(), single.size());
    for (const auto &[name, sheet] : single) {
      ASSERT_TRUE(segmented.count(name)) << name;
      EXPECT_TRUE(segmented.at(name) == sheet) << name << " differs";
    }
  }
}

// The plain bytes of a log in memory.
class MemoryBytes final : public PlainBytes {
public:
  explicit MemoryBytes(std::string bytes) : mBytes(std::move(bytes)) {}
  std::uint64_t Size() const override { return mBytes.size(); }
  long ReadAt(char *buffer, std::size_t capacity, std::uint64_t offset) const override {
    if (offset >= mBytes.size()) {
      return 0;
    }
    const std::size_t count = std::min<std::size_t>(capacity, mBytes.size() - offset);
    std::memcpy(buffer, mBytes.data() + offset, count);
    return static_cast<long>(count);
  }

private:
  std::string mBytes;
};

// Takes what a reading hands over.
struct Taken final : LogConsumer {
  void Head(LogHead &&given) override {
    heads++;
    head = std::move(given);
  }
  bool Piece(RowPiece &&piece) override {
    rows += piece.text;
    return true;
  }
  void End(int) override {}
  int heads = 0;
  LogHead head;
  std::string rows;
};

// What the segments cannot read alone: the reading in one thread decides it (and reports it).
TEST(LogSegments, WhatIsNotTagsOfEventsAloneIsLeftToOneReading) {
  const std::string plain = PlainLog(GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 400));
  const std::size_t middle = plain.find("<e ", plain.size() / 2);
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"an element with content", std::string(plain).insert(middle, "<e t=\"I\"></e>")},
      {"another element", std::string(plain).insert(middle, "<config/>")},
      {"a comment", std::string(plain).insert(middle, "<!-- x -->")},
      {"text between tags", std::string(plain).insert(middle, "x")},
      {"a '<' in a value", std::string(plain).insert(middle, "<e t=\"I\" m=\"<e t='I'/>\"/>")},
      {"a tag after the root's end", plain + "<e t=\"I\"/>\n"},
      {"no root end", plain.substr(0, plain.rfind("</kvb-log>"))},
  };
  EventFilter filter;
  std::atomic<std::uint32_t> state{CONV_READING}, read{0};
  WorkPool pool(3, [](std::function<void()> work) { return std::thread(std::move(work)); });
  for (const std::size_t bytes : {std::size_t{5}, std::size_t{1000}}) {
    for (const auto &[what, text] : cases) {
      SCOPED_TRACE(std::string(what) + ", segments of " + std::to_string(bytes));
      ReadContext context{filter, state, read, nullptr};
      LogHead head;
      ConfigLists lists = NewConfigLists();
      Taken taken;
      EXPECT_FALSE(ProduceLogInSegments(MemoryBytes(text), head, lists, taken, context, pool, bytes));
      EXPECT_EQ(taken.heads, 0);
      EXPECT_TRUE(taken.rows.empty());
    }
    // The log itself is read in segments, with the rows of one reading.
    ReadContext context{filter, state, read, nullptr};
    LogHead head;
    ConfigLists lists = NewConfigLists();
    Taken taken;
    EXPECT_EQ(ProduceLogInSegments(MemoryBytes(plain), head, lists, taken, context, pool, bytes), 0);
    EXPECT_EQ(taken.heads, 1);
    EXPECT_EQ(taken.head.expected, 400u);
    MemorySource source(plain, 333);
    LogHead oneHead;
    ConfigLists oneLists = NewConfigLists();
    Taken one;
    struct Rows final : EventSink {
      Taken &into;
      const ConfigLists &lists;
      Rows(Taken &t, const ConfigLists &l) : into(t), lists(l) {}
      void Begin(std::uint32_t) override {}
      bool Take(LogEvent &&event) override {
        AppendCsvRow(into.rows, EventRowOf(event, lists));
        return true;
      }
    } rows(one, oneLists);
    ASSERT_EQ(LoadEventsFromLogPieces(source, &oneHead.header, oneLists, rows, context), 0);
    EXPECT_EQ(taken.rows, one.rows);
  }
}

// A run keeps as many threads busy as the processors it may use, whatever the machine has.
TEST_F(ConversionTest, ThreadsFollowTheAffinity) {
  AddLog("LOG", 1, "one.log", GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 3000));
  fixture_->AddIdx(fixture_->LogFolder("LOG", 1), {"one.log"});
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 3; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cores.push_back(cpu);
    }
  }
  std::vector<int> started;
  for (std::size_t count = 1; count <= cores.size(); ++count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (std::size_t i = 0; i < count; ++i) {
      CPU_SET(cores[i], &mask);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
    int threads = 0;
    context_.startThread = [&threads](std::function<void()> work) {
      ++threads;
      return std::thread(std::move(work));
    };
    fs::remove_all(out_ / "report");
    const int result = Convert();
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_EQ(result, 0);
    EXPECT_LE(threads, static_cast<int>(3 * count)) << count << " cores";
    started.push_back(threads);
  }
  for (std::size_t i = 1; i < started.size(); ++i) {
    EXPECT_GT(started[i], started[i - 1]) << "more cores, more threads";
  }
}

} // namespace
} // namespace sk::logconv
