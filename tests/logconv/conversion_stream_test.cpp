// Logs read in pieces, some ahead of the run by helper threads: the rows keep the index's order and
// every log that cannot be used keeps its problem row at its place.
#include "tests/logconv/conversion_fixture.h"

#include <cstdio>
#include <system_error>

#include "logconv/core/log_folder_scan.h"

namespace sk::logconv {
namespace {

using namespace sk::test;
using namespace fixture;

std::string Code(int event) {
  char code[16];
  std::snprintf(code, sizeof code, "I.%03X", event % 4096);
  return code;
}

TEST_F(ConversionTest, LogsReadInPiecesAndAheadKeepTheirOrder) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  // Larger than a piece of rows and than a piece of bytes.
  AddLog("LOG", 1, "big1.log", GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 5000, "para.xml"));
  fixture_->AddScrambled(log1, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
  // Broken halfway: nothing of it is written, its problem row stands at its place.
  std::string broken = PlainLog(GeneratedLog(2015, 5, 10, Ms(8, 30, 0), 3000));
  broken.insert(broken.find("\n<e ", broken.size() / 2) + 1, "<e t=\"I\" n=1 />\n");
  fixture_->AddScrambled(log1, "broken.log", broken, LocalTime(2015, 5, 10, 12, 0, 0));
  LogSpec cut = GeneratedLog(2015, 5, 10, Ms(9, 0, 0), 2500);
  cut.closed = false;
  AddLog("LOG", 1, "cut.log", cut);
  AddLog("LOG", 1, "big2.log", GeneratedLog(2015, 5, 10, Ms(10, 0, 0), 3000));
  AddLog("LOG", 1, "small.log", Log({TimeStamp(2015, 5, 10, Ms(11, 0, 0)), Entry("S", "1", "3", "last")}));
  const auto gone = AddLog("LOG", 1, "gone.log", Log({}));
  fixture_->AddIdx(log1, {"big1.log", "broken.log", "cut.log", "gone.log", "big2.log", "small.log"});
  ASSERT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));
  fs::remove(gone); // listed by the scan, gone by the conversion

  const std::string folder = "00012345\\LOG\\00000001\\";
  struct Part {
    int events;      // event rows, or 0 for a problem row
    std::string row; // the problem row's text
    std::uint32_t stampMs;
  };
  const Part parts[] = {{5000, {}, 0},
                        {0, folder + "broken.log FILE EMPTY OR EVENTS WERE FILTERED OUT!!!", Ms(8, 0, 49)},
                        {2500, {}, 0},
                        {0, folder + "gone.log IS MISSING !!!", Ms(9, 0, 24)},
                        {3000, {}, 0}};
  for (const bool helpers : {true, false}) {
    SCOPED_TRACE(helpers ? "read ahead by helper threads" : "read by the run alone");
    fs::remove_all(out_ / "report");
    view_ = RecordingView{};
    view_.saveAnswer = {SaveAnswer::Chosen, (out_ / "report.xls").string()};
    if (!helpers) {
      context_.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
      };
    }
    ASSERT_EQ(Convert(), 0);
    EXPECT_EQ(view_.status, "Events have been converted.");
    EXPECT_EQ(context_.eventsRead.load(), 10501u);
    ASSERT_EQ(view_.parseErrors.size(), 1u);
    EXPECT_NE(view_.parseErrors[0].first.find("broken.log is corrupt"), std::string::npos);
    EXPECT_EQ(Workbooks(), (std::vector<std::string>{"00012345_2015-05-10_08-00-00.xml",
                                                     "00012345_2015-05-10_08-00-00_report.xlsx"}));

    const auto sheet = Sheet("00012345_2015-05-10_08-00-00_report.xlsx");
    ASSERT_EQ(sheet.LastRow(), 8u + 10503u);
    std::uint32_t row = 9;
    for (const Part &part : parts) {
      if (part.events == 0) {
        const std::string cell = std::to_string(row);
        EXPECT_EQ(sheet.Text("I" + cell), part.row);
        EXPECT_NEAR(std::stod(sheet.Text("B" + cell)), part.stampMs / 86400000.0, 1e-9) << cell;
        ++row;
        continue;
      }
      for (int event = 0; event < part.events; ++event, ++row) {
        ASSERT_EQ(sheet.Text("F" + std::to_string(row)), Code(event)) << "row " << row;
      }
    }
    EXPECT_EQ(sheet.Text("I" + std::to_string(row)), "last");
  }
}

} // namespace
} // namespace sk::logconv
