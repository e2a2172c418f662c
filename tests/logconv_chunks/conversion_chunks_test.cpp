// Runs with 65527 rows and more: the workbook limit. Too slow for the sanitizer builds.
#include "tests/logconv/conversion_fixture.h"

#include <system_error>

#include "logconv/core/log_folder_scan.h"
#include "protocol/file_scrambling.h"

namespace sk::logconv {
namespace {

using namespace sk::test;
using namespace fixture;

TEST_F(ConversionTest, ChunksOf65527Rows) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  for (const int events : {65527, 65528}) {
    SCOPED_TRACE(events);
    fs::remove_all(out_ / "report");
    fs::remove(context_.tmpIndexPath);
    AddLog("LOG", 1, "big.log", sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), events));
    fixture_->AddIdx(log1, {"big.log"});
    view_.filterFromPanel.reset();
    EXPECT_EQ(Convert(), 0);
    EXPECT_EQ(view_.status, "Events have been converted.");
    const auto books = Workbooks();
    ASSERT_EQ(books.size(), events == 65527 ? 1u : 2u);
    const auto first = Sheet(books[0], 9);
    EXPECT_EQ(first.LastRow(), 65535u);
    EXPECT_EQ(first.autoFilter, "A8:I65535");
    EXPECT_EQ(books[0], "00012345_2015-05-10_08-00-00_report.xlsx");
    if (events == 65528) {
      // The second workbook holds the one row left and is named by it: 65527 events, 10 ms apart.
      EXPECT_EQ(books[1], "00012345_2015-05-10_08-10-55_report.xlsx");
      const auto second = Sheet(books[1]);
      EXPECT_EQ(second.LastRow(), 9u);
      EXPECT_EQ(second.Text("A8"), "Date");
      EXPECT_EQ(second.Text("F9"), "I.FF7"); // event 65527: its number 65527 mod 4096
      EXPECT_EQ(second.autoFilter, "A8:I9");
      EXPECT_EQ(view_.bars[sk::logconv::Progress::Files].maximum, 100u) << "reset at the end";
    }
  }
}

// Without a thread to be had, every workbook is built in the run's own thread: none waits for ever.
TEST_F(ConversionTest, WorkbooksAreBuiltWhenNoThreadCanBeStarted) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "big.log", sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 65528));
  fixture_->AddIdx(log1, {"big.log"});
  int refused = 0;
  context_.startThread = [&](std::function<void()>) -> std::thread {
    ++refused;
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
  };
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  EXPECT_GE(refused, 1);
  const auto books = Workbooks();
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(Sheet(books[1]).LastRow(), 9u);
}

// A workbook that cannot be written ends the run: those before it stay complete, those after it go,
// and the status names it with the reason.
TEST_F(ConversionTest, FailedSaveIsNeverReportedAsConverted) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "big.log", sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 2 * 65527 + 1));
  fixture_->AddIdx(log1, {"big.log"});
  // The second workbook's name is taken by a folder: its save fails after the first was saved, while
  // the third, small and quick, may be done before it.
  const fs::path blocked = out_ / "report" / "00012345_2015-05-10_08-10-55_report.xlsx";
  fs::create_directories(blocked);
  EXPECT_EQ(Convert(), -1);
  EXPECT_EQ(view_.status, "A general I/O error occurred.\n" + blocked.string() + ": Is a directory");
  EXPECT_EQ(Workbooks(), (std::vector<std::string>{"00012345_2015-05-10_08-00-00_report.xlsx",
                                                   "00012345_2015-05-10_08-10-55_report.xlsx"}))
      << "the first is kept, the third removed";
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(Sheet("00012345_2015-05-10_08-00-00_report.xlsx", 9).LastRow(), 65535u) << "complete";
}

} // namespace
} // namespace sk::logconv
