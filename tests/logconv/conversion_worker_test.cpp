/*
 * Runs whole conversions through the ConversionTest fixture. It checks the workbooks, problem
 * rows, copied parameter files, statuses and temporary files each run leaves. The cases cover logs
 * that are missing, unusable, filtered out, linked out of their folder or not regular files; texts
 * that must read back unchanged; cancelling at the save dialog or while reading; the leftovers of
 * a killed run; a write refused by a file-size limit; a process with no thread to spare; overlong
 * cell texts; and times past midnight. The last test checks the status texts built from system
 * error numbers.
 */
#include "tests/logconv/conversion_fixture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "logconv/core/folder_file.h"
#include "logconv/core/log_folder_scan.h"
#include "platform/files/locked_temporary.h"
#include "platform/workbook/workbook.h"
#include "protocol/file_scrambling.h"

namespace sk::logconv {
namespace {

using namespace sk::test;
using namespace fixture;

// The LOG folder's index lists eight names and the STARTUP folder's index one. The expected sheet
// holds a.log's two events in rows 9 and 10, the problem rows 11 to 15 in index order, b.log's
// event in row 16 and the start-up log's event in row 17.
TEST_F(ConversionTest, RowsProblemRowsAndParameterFiles) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog(
      "LOG", 1, "a.log",
      Log({TimeStamp(2015, 5, 10, Ms(8, 3, 9)), Entry("I", "1", "1", "first, \"quoted\"\nsecond line", 123),
           Entry("E", "1234", "1", "door", 500)},
          "para.xml"));
  fixture_->AddScrambled(log1, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
  const auto gone = AddLog("LOG", 1, "gone.log", Log({}));
  // This file is scrambled with the right key but holds no log, so it becomes the FILE VERSION OR
  // FORMAT UNSUPPORTED row rather than a parse error.
  fixture_->AddScrambled(log1, "wrongkey.log", "not a log at all, whatever the key");
  // The element carries an unquoted attribute value; this is the one parse error reported, and its
  // row reads FILE EMPTY OR EVENTS WERE FILTERED OUT.
  sk::test::WriteFileBytes(
      log1 / "broken.log",
      EncodeBytes(kKey, "<?xml version=\"1.0\"?>\n<kvb-log><e t=\"I\" n=1 /></kvb-log>\n"));
  AddLog("LOG", 1, "filtered.log", Log({TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("P", "1", "1")}));
  AddLog("LOG", 1, "late.log", Log({TimeStamp(2016, 1, 1, Ms(9, 0, 0)), Entry("I", "1", "1")}));
  AddLog(
      "LOG", 1, "b.log",
      Log({TimeStamp(2015, 5, 10, Ms(10, 0, 0)), Entry("G", "1", "2", "same parameter file")}, "para.xml"));
  // The name climbs out of the log folder; its row reads IS MISSING, with its slashes shown as
  // backslashes (I14).
  fixture_->AddIdx(log1, {"a.log", "gone.log", "wrongkey.log", "broken.log", "../../../escape.log",
                          "filtered.log", "late.log", "b.log"});
  const auto start = fixture_->LogFolder("STARTUP", 2);
  AddLog("STARTUP", 2, "s.log",
         Log({TimeStamp(2015, 5, 10, Ms(11, 0, 0)), Entry("S", "1", "3", "start-up")}, "para.xml"),
         sk::test::LocalTime(2030, 1, 1, 0, 0, 0));
  fixture_->AddScrambled(start, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist startup=\"1\" />\n");
  fixture_->AddIdx(start, {"s.log"});
  ASSERT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));
  fs::remove(gone); // listed by the scan, gone by the conversion

  EventFilter filter;
  // The range ends in 2015, so late.log, dated 2016, gives no row at all, unlike filtered.log.
  filter.to = {2015, 12, 31};
  // This drops filtered.log's only event, which gives it the FILE EMPTY OR EVENTS WERE FILTERED
  // OUT row.
  filter.kinds[5].enabled = 0; // P
  view_.filterFromPanel = filter;

  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  EXPECT_TRUE(view_.statusVisible);
  EXPECT_TRUE(view_.openFolderEnabled);
  EXPECT_EQ(view_.pattern, (out_ / "report").string() + "/00012345_*_report.*");
  EXPECT_EQ(context_.outDir, out_.string() + "/");
  // The save dialog is asked once for the whole run, the start-up folder included.
  EXPECT_EQ(view_.saveDialogInitial.size(), 1u);
  ASSERT_EQ(view_.parseErrors.size(), 1u);
  EXPECT_NE(view_.parseErrors[0].first.find(" is corrupt"), std::string::npos);
  // 4 = a.log's two events plus one from b.log and one from s.log; filtered-out events are not
  // counted.
  EXPECT_EQ(context_.eventsRead.load(), 4u);

  char mark[64];
  // getxattr returns a negative value when the attribute is absent, so the finished workbook must
  // have lost the temporary mark.
  EXPECT_LT(::getxattr((out_ / "report" / "00012345_2015-05-10_08-03-09_report.xlsx").c_str(),
                       "user.servicekit.temporary", mark, sizeof mark),
            0)
      << "a workbook in place is no temporary";
  // b.log names the same para.xml as a.log and adds no second copy; each copy is named by the time
  // of the first event of the log that names it.
  EXPECT_EQ(Workbooks(), (std::vector<std::string>{"00012345_2015-05-10_08-03-09.xml",
                                                   "00012345_2015-05-10_08-03-09_report.xlsx",
                                                   "00012345_2015-05-10_11-00-00_STARTUP.xml"}));
  EXPECT_EQ(sk::test::ReadFileBytes(out_ / "report" / "00012345_2015-05-10_08-03-09.xml"),
            "<?xml version=\"1.0\"?>\n<parameterlist />\n")
      << "the copy is descrambled";
  EXPECT_NE(
      sk::test::ReadFileBytes(out_ / "report" / "00012345_2015-05-10_11-00-00_STARTUP.xml").find("startup"),
      std::string::npos);

  const auto sheet = Sheet("00012345_2015-05-10_08-03-09_report.xlsx");
  // The header grid fills rows 1 to 7 and the column titles are in row 8, so nine data and problem
  // rows end at 17.
  EXPECT_EQ(sheet.LastRow(), 17u);
  EXPECT_EQ(sheet.Text("A8"), "Date");
  EXPECT_EQ(sheet.Text("B1"), "KVB-S") << "the header of the log read last";
  EXPECT_EQ(sheet.Text("A9"), "10.05.2015");
  EXPECT_EQ(sheet.Text("C9"), "0");
  EXPECT_EQ(sheet.Text("D9"), "closed");
  EXPECT_EQ(sheet.Text("F9"), "I.001");
  EXPECT_EQ(sheet.Text("I9"), "first, \"quoted\"\nsecond line") << "one cell, whatever it holds";
  // The event number is written as three hexadecimal digits: 1234 is 0x4D2, giving E.4D2.
  EXPECT_EQ(sheet.Text("F10"), "E.4D2");
  EXPECT_EQ(sheet.Text("G10"), "active");
  const std::string folder = "00012345\\LOG\\00000001\\";
  const std::pair<const char *, std::string> problems[] = {
      {"I11", folder + "gone.log IS MISSING !!!"},
      {"I12", folder + "wrongkey.log FILE VERSION OR FORMAT UNSUPPORTED !!!"},
      {"I13", folder + "broken.log FILE EMPTY OR EVENTS WERE FILTERED OUT!!!"},
      {"I14", folder + "..\\..\\..\\escape.log IS MISSING !!!"},
      {"I15", folder + "filtered.log FILE EMPTY OR EVENTS WERE FILTERED OUT!!!"},
  };
  for (const auto &[cell, text] : problems) {
    EXPECT_EQ(sheet.Text(cell), text) << cell;
  }
  // Problem rows carry the date and time of the last event written, to the second.
  EXPECT_EQ(sheet.Text("A11"), "10.05.2015");
  // 08:03:09 as a fraction of a day: 29,589,000 ms / 86,400,000 ≈ 0.342465.
  EXPECT_NEAR(std::stod(sheet.Text("B11")), Ms(8, 3, 9) / 86400000.0, 1e-9);
  // Problem rows leave column C empty.
  EXPECT_EQ(sheet.Text("C11"), "");
  EXPECT_EQ(sheet.Text("G16"), "2");
  EXPECT_EQ(sheet.Text("I16"), "same parameter file");
  EXPECT_EQ(sheet.Text("I17"), "start-up");
  // Only the last row gets the thick bottom border.
  EXPECT_EQ(sheet.Style("I17").bottom, "thick");
  EXPECT_EQ(sheet.Style("B12").numberFormat, "[hh]:mm:ss.000");
  // The filter spans the title row 8 to the last row 17 over columns A to I, and freezing at A9
  // keeps the header and title rows in view.
  EXPECT_EQ(sheet.autoFilter, "A8:I17");
  EXPECT_EQ(sheet.frozenAt, "A9");
}

// Every text reads back from the workbook as the log holds it: UTF-8 whole, other bytes as their Latin-1
// characters, references as their characters, and nothing read as a spreadsheet escape; in the rows,
// the header grid and the door-state names, whether the log is read in pieces or whole.
TEST_F(ConversionTest, EveryTextReadsBackAsTheLogHoldsIt) {
  // The texts mix _xHHHH_ forms that a spreadsheet reader could take as escapes, character
  // references, a raw Latin-1 byte (\xE9) and UTF-8, in the header attributes, the door-state
  // names and the entries.
  const std::string body =
      "<kvb-log Unit=\"_x0041_ \xE2\x82\xAC\" File=\"&#x20AC;&#x65E5;\" Software=\"caf\xE9\">\n"
      "<config>\n<doorstate>\n<name txt=\"a_x000D_b\" />\n<name txt=\"\xF0\x9F\x98\x80 &#128512;\" />\n"
      "</doorstate>\n</config>\n" +
      TimeStamp(2015, 5, 10, Ms(8, 3, 9)) +
      "\n<e t=\"I\" n=\"1\" v=\"_x005F_\" m=\"\xE6\x97\xA5\xE6\x9C\xAC &#x20AC; caf\xE9\" />\n"
      "<e t=\"Z\" n=\"1\" />\n<e t=\"I\" n=\"2\" m=\"T\xC3\xBCr &amp; _x00e9_\" />\n</kvb-log>\n";
  struct Variant {
    const char *name;
    std::string plain;
  };
  // The second variant differs only by a comment after the declaration, which, as the names say,
  // takes the log off the pieced reading and has it read whole; both must give the same cells.
  const Variant variants[] = {
      {"read in pieces", "<?xml version=\"1.0\"?>\n" + body},
      {"read whole", "<?xml version=\"1.0\"?>\n<!-- not the plain form -->\n" + body},
  };
  for (const Variant &variant : variants) {
    SCOPED_TRACE(variant.name);
    const auto folder = fixture_->LogFolder("LOG", 1);
    fixture_->AddScrambled(folder, "texts.log", variant.plain);
    fixture_->AddIdx(folder, {"texts.log"});
    // Removing the index and the report makes Convert scan again, so the sheet loaded below is the
    // one this variant wrote.
    fs::remove(context_.tmpIndexPath);
    fs::remove_all(out_ / "report");
    ASSERT_EQ(Convert(), 0);
    const auto sheet = Sheet("00012345_2015-05-10_08-03-09_report.xlsx");
    // \xE9 must come back as its UTF-8 form \xC3\xA9, each reference as its character, and every
    // _xHHHH_ as the literal text it was written as.
    const std::pair<const char *, std::string> cells[] = {
        {"B1", "_x0041_ \xE2\x82\xAC"},
        {"B2", "\xE2\x82\xAC\xE6\x97\xA5"},
        {"A3", "Software"},
        {"B3", "caf\xC3\xA9"},
        {"D9", "a_x000D_b"},
        {"G9", "_x005F_"},
        {"I9", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC caf\xC3\xA9"},
        {"D10", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
        {"I10", "T\xC3\xBCr & _x00e9_"},
    };
    for (const auto &[cell, text] : cells) {
      EXPECT_EQ(sheet.Text(cell), text) << cell;
    }
  }
}

TEST_F(ConversionTest, UnsafeParameterFileNameIsReportedAndNeverCopied) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  // From the log folder (00012345\LOG\00000001, as the problem row shows), three steps up reach
  // base_, so the name points at a file that exists.
  sk::test::WriteFileBytes(base_ / "secret.xml", "secret");
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1")}, "../../../secret.xml"));
  fixture_->AddIdx(log1, {"a.log"});
  EXPECT_EQ(Convert(), 0);
  // No parameter copy is made; only the workbook is there.
  EXPECT_EQ(Workbooks(), std::vector<std::string>{"00012345_2015-05-10_08-00-00_report.xlsx"});
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(),
                      "An error has occurred while saving parameter files."),
            view_.statuses.end());
  const auto sheet = Sheet("00012345_2015-05-10_08-00-00_report.xlsx");
  EXPECT_EQ(sheet.Text("I9"), "00012345\\LOG\\00000001\\../../../secret.xml IS MISSING !!!");
  // Before any event the problem row is dated 01.01.2000; the workbook is named by the first event.
  EXPECT_EQ(sheet.Text("A9"), "01.01.2000");
  // The problem row takes row 9, so the event comes after it in row 10.
  EXPECT_EQ(sheet.Text("F10"), "I.001");
}

TEST_F(ConversionTest, ParameterFileCopiedOncePerRunOfLogs) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  fixture_->AddScrambled(log1, "p1.xml", "one");
  fixture_->AddScrambled(log1, "p2.xml", "two");
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1")}, "p1.xml"));
  AddLog("LOG", 1, "b.log", Log({TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "1", "1")}, "p1.xml"));
  AddLog("LOG", 1, "c.log", Log({TimeStamp(2015, 5, 10, Ms(10, 0, 0)), Entry("I", "1", "1")}, "p2.xml"));
  AddLog("LOG", 1, "d.log", Log({TimeStamp(2015, 5, 10, Ms(11, 0, 0)), Entry("I", "1", "1")}, "missing.xml"));
  fixture_->AddIdx(log1, {"a.log", "b.log", "c.log", "d.log"});
  EXPECT_EQ(Convert(), 0);
  // a.log and b.log follow each other with p1.xml, so it is copied once under a.log's time
  // 08-00-00; c.log's p2.xml is copied under 10-00-00, and d.log's missing file yields no copy.
  EXPECT_EQ(Workbooks(), (std::vector<std::string>{"00012345_2015-05-10_08-00-00.xml",
                                                   "00012345_2015-05-10_08-00-00_report.xlsx",
                                                   "00012345_2015-05-10_10-00-00.xml"}));
  // The copy holds the descrambled contents.
  EXPECT_EQ(sk::test::ReadFileBytes(out_ / "report" / "00012345_2015-05-10_10-00-00.xml"), "two");
  // The missing one shows its status, naming it, while the run goes on; the end status replaces it.
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(),
                      "An error has occurred while saving parameter files.\n" +
                          (log1 / "missing.xml").string() + ": No such file or directory"),
            view_.statuses.end());
  EXPECT_EQ(view_.status, "Events have been converted.");
}

TEST_F(ConversionTest, CancelledSaveDialogCreatesNothing) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1")}));
  fixture_->AddIdx(log1, {"a.log"});
  // A cancelled dialog returns -1 and makes no report folder.
  view_.saveAnswer = {SaveAnswer::Cancelled, {}};
  EXPECT_EQ(Convert(), -1);
  EXPECT_EQ(view_.status, "Conversion canceled.");
  EXPECT_FALSE(fs::exists(out_ / "report"));
  EXPECT_FALSE(view_.openFolderEnabled);

  // A failed dialog also returns -1; only the status text tells it from a cancel.
  view_.saveAnswer = {SaveAnswer::Failed, {}};
  EXPECT_EQ(Convert(), -1);
  EXPECT_EQ(view_.status, "An internal error has occurred.");
}

// A conversion killed mid-way (kill -9, power) leaves its hidden workbooks in the output folder; the
// next conversion into that folder takes them, and leaves alone what a live writer there still holds.
TEST_F(ConversionTest, LeftoversOfAKilledConversionGoWithTheNextOne) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1"), Entry("E", "2", "1", "door")}));
  fixture_->AddIdx(log1, {"a.log"});
  ASSERT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));
  const fs::path report = out_ / "report";
  const fs::path childTmp = base_ / "child-tmp";
  fs::create_directories(childTmp);
  // Forking lets the kill end only the child; the parent then checks what the child left in the
  // report folder and in its own temporary folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed once its workbook is saved under its hidden name and before it takes its place. The run
    // has no helper threads, so nothing else is half made at the kill (the workbook library's own
    // temporaries among them, which it unlinks right after it makes them).
    setenv("TMPDIR", childTmp.c_str(), 1);
    context_.startThread = [](std::function<void()>) -> std::thread {
      throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    };
    // The Files label naming the _report workbook is the point where it is saved under its hidden
    // name and not yet moved into place.
    view_.onLabel = [](Progress bar, const std::string &label) {
      if (bar == Progress::Files && label.find("_report.") != std::string::npos) {
        ::raise(SIGKILL);
      }
    };
    context_.state = CONV_READING;
    // This call should never return; if it does, _exit(1) ends the child normally, and WIFSIGNALED
    // fails in the parent.
    ConvertLog2Excel(context_, view_);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach its kill";
  std::vector<std::string> left = Workbooks();
  ASSERT_FALSE(left.empty());
  for (const auto &name : left) {
    char mark[64];
    // rfind with position 0 tests the prefix: every leftover must carry the hidden workbook
    // prefix.
    EXPECT_EQ(name.rfind(".sk-workbook-", 0), 0u) << name;
    // A positive length means the temporary mark is present with a value, which is what lets the
    // next run tell it from a user's file.
    EXPECT_GT(::getxattr((report / name).c_str(), "user.servicekit.temporary", mark, sizeof mark), 0) << name;
  }
  // Its conversion file too is left marked, and the next run in that folder sweeps it.
  ASSERT_FALSE(fs::is_empty(childTmp));
  for (const auto &entry : fs::directory_iterator(childTmp)) {
    char mark[64];
    EXPECT_EQ(entry.path().filename().string().rfind("sk-conversion-", 0), 0u) << entry.path();
    EXPECT_GT(::getxattr(entry.path().c_str(), "user.servicekit.temporary", mark, sizeof mark), 0)
        << entry.path();
  }
  tmp_ = childTmp; // Convert finds it empty afterwards
  setenv("TMPDIR", childTmp.c_str(), 1);
  // What earlier versions left carries no mark: it stays, as a user's file of such a name would.
  sk::test::WriteFileBytes(report / ".sk-workbook-AbC123.dEf456", "an older leftover");
  // Another run's workbook in the making.
  sk::files::LockedTemporary live;
  // LockedTemporary makes a file with the workbook prefix in the report folder and holds it while
  // Convert runs, standing for a workbook that another run is still writing.
  ASSERT_EQ(live.Create(report.string(), sk::workbook::kTemporaryPrefix), 0);
  const std::string liveName = fs::path(live.Path()).filename().string();

  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  // Only the new workbook, the held temporary and the unmarked file remain; the child's marked
  // workbooks are gone.
  std::vector<std::string> expected = {"00012345_2015-05-10_08-00-00_report.xlsx", liveName,
                                       ".sk-workbook-AbC123.dEf456"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Workbooks(), expected);
  // It is removed only after the check, so it is held for the whole of Convert.
  live.Remove();
}

TEST_F(ConversionTest, NothingConvertedAndMissingIndex) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1")}));
  fixture_->AddIdx(log1, {"a.log"});
  EventFilter filter;
  // A range starting in 2016 excludes the only event, which is from 2015.
  filter.from = {2016, 1, 1};
  view_.filterFromPanel = filter;
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "No events have been converted!\nExcel file will be discarded.");
  // The empty workbook is discarded, yet the open-folder button stays enabled.
  EXPECT_TRUE(Workbooks().empty());
  EXPECT_TRUE(view_.openFolderEnabled);

  // The path is never made. ConvertLog2Excel is called directly because Convert would build the
  // index there first.
  context_.tmpIndexPath = (base_ / "no-index").string();
  sk::test::RecordingView fresh;
  EXPECT_EQ(ConvertLog2Excel(context_, fresh), -1);
  EXPECT_EQ(fresh.status, "Error while opening temporary index file.");
  // Opening the index fails before the save dialog is ever shown.
  EXPECT_TRUE(fresh.saveDialogInitial.empty());
}

TEST_F(ConversionTest, CancelDuringReading) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "big.log", sk::test::GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 5000));
  fixture_->AddIdx(log1, {"big.log"});

  // "No": stop, save nothing.
  view_.onLabel = [&](Progress bar, const std::string &label) {
    // The Events label ends with " reading" while events are read; setting CONV_IDLE from this
    // callback is how the run is stopped.
    if (bar == Progress::Events && label.ends_with(" reading")) {
      context_.state = CONV_IDLE;
    }
  };
  EXPECT_EQ(Convert(), -1);
  EXPECT_EQ(view_.status, "Conversion canceled.");
  EXPECT_TRUE(Workbooks().empty());

  // "Yes": stop reading, save what was read.
  view_.onLabel = [&](Progress bar, const std::string &label) {
    // The state check makes the switch happen only once; after it the run stops reading and saves.
    if (bar == Progress::Events && label.ends_with(" reading") && context_.state == CONV_READING) {
      context_.state = CONV_SAVING;
    }
  };
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  ASSERT_EQ(Workbooks().size(), 1u);
  // 10 = 8 header and title rows + 2 events.
  EXPECT_EQ(Sheet(Workbooks()[0]).LastRow(), 10u) << "the two events read before the stop";
}

TEST_F(ConversionTest, OutputFolderFromTheSaveName) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, Ms(8, 3, 9)), Entry("I", "1", "1")}));
  fixture_->AddIdx(log1, {"a.log"});
  struct Case {
    std::string chosen, folder, label;
  };
  // The chosen name without its extension becomes the folder: report.xls gives report, a name with
  // no extension is used whole, and the dot in v1.2 belongs to a folder and stays. The label shows
  // .xls when one was chosen, and .xls/xlsx otherwise.
  const Case cases[] = {
      {(out_ / "report.xls").string(), (out_ / "report").string(), "00012345_2015-05-10_08-03-09_report.xls"},
      {(out_ / "plain").string(), (out_ / "plain").string(), "00012345_2015-05-10_08-03-09_plain.xls/xlsx"},
      {(out_ / "v1.2" / "data").string(), (out_ / "v1.2" / "data").string(),
       "00012345_2015-05-10_08-03-09_data.xls/xlsx"},
  };
  fs::create_directories(out_ / "v1.2");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.chosen);
    view_.saveAnswer = {SaveAnswer::Chosen, c.chosen};
    view_.labels.clear();
    EXPECT_EQ(Convert(), 0);
    EXPECT_TRUE(fs::is_directory(c.folder));
    const fs::path folder(c.folder);
    // outDir is the parent of the output folder, with a trailing slash.
    EXPECT_EQ(context_.outDir, folder.parent_path().string() + "/");
    const auto &labels = view_.labels[Progress::Files];
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.label), labels.end());
    // The label has no dot before its extension, because its time uses dashes, so cutting at the
    // first dot leaves the workbook's stem.
    EXPECT_TRUE(fs::exists(folder / (c.label.substr(0, c.label.find('.')) + ".xlsx")));
  }

  // The output folder cannot be made: the status names it and says why.
  sk::test::WriteFileBytes(out_ / "taken", "a file");
  // The status names the folder that could not be made (the chosen path without its extension) and
  // gives the system's reason: a missing parent, or a plain file already standing at that name.
  const std::pair<fs::path, std::string> refused[] = {
      {out_ / "no" / "such" / "report.xls", "No such file or directory"},
      {out_ / "taken", "Not a directory"},
  };
  for (const auto &[chosen, reason] : refused) {
    view_.saveAnswer = {SaveAnswer::Chosen, chosen.string()};
    EXPECT_EQ(Convert(), -1);
    EXPECT_EQ(view_.status, "A general I/O error occurred.\n" +
                                (chosen.parent_path() / chosen.stem()).string() + ": " + reason);
  }
}

TEST_F(ConversionTest, FailedRowWriteEndsTheRunWithoutWorkbooks) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "big.log", GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 3000));
  fixture_->AddIdx(log1, {"big.log"});
  ASSERT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));

  // Files may not grow past 64 KiB: the rows of the conversion file no longer fit.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, passing the limit makes the write fail with EFBIG, "File too large",
  // instead of ending the process.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = Convert();
  // The limit and the signal are restored straight after the run, before any check, so the rest of
  // the test process can write freely.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(result, -1);
  const std::string conversionFile = (tmp_ / "sk-conversion-").string();
  // The status begins with the conversion file's path, the sk-conversion- prefix in tmp_ followed
  // by a unique part, and ends with the system's reason.
  EXPECT_EQ(view_.status.rfind("A general I/O error occurred.\n" + conversionFile, 0), 0u) << view_.status;
  EXPECT_TRUE(view_.status.ends_with(": File too large")) << view_.status;
  EXPECT_TRUE(Workbooks().empty());
}

// Names in a log folder that are no regular file inside it: each is one problem row and never read,
// nothing blocks, and the logs around them are converted.
TEST_F(ConversionTest, NamesThatAreNoRegularFileInTheirFolder) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a")}));
  AddLog("LOG", 1, "b.log",
         Log({TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "2", "1", "b")}, "para.fifo"));
  // Opening a fifo for reading would wait for a writer; each one must become a problem row without
  // being opened that way.
  ASSERT_EQ(mkfifo((log1 / "fifo.log").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((log1 / "para.fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", log1 / "zero.log");
  // A real log outside the controller folder, reached by a link: its events must not show.
  fixture_->AddScrambled(
      base_, "secret.log",
      PlainLog(Log({TimeStamp(2015, 5, 10, Ms(8, 30, 0)), Entry("I", "9", "1", "secret")})));
  // From the log folder this link reaches base_/secret.log, a log the run can read, so only the
  // folder check keeps its event out.
  fs::create_symlink("../../../secret.log", log1 / "out.log");
  fs::create_symlink("a.log", log1 / "inner.log"); // a link that stays in the folder is a log
  fs::create_directory(log1 / "dir.log");
  // Growing the empty file gives a sparse file one byte over the limit, which is refused as IS TOO
  // LARGE without being read.
  fs::resize_file(fixture_->AddScrambled(log1, "huge.log", ""), kMaxLogBytes + 1); // sparse
  fixture_->AddIdx(log1,
                   {"fifo.log", "zero.log", "out.log", "a.log", "dir.log", "huge.log", "inner.log", "b.log"});

  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(),
                      "An error has occurred while saving parameter files.\n" +
                          (log1 / "para.fifo").string() + ": not a regular file"),
            view_.statuses.end());
  ASSERT_EQ(Workbooks().size(), 1u);
  const auto sheet = Sheet(Workbooks()[0]);
  const std::string folder = "00012345\\LOG\\00000001\\";
  // Rows follow the index: inner.log repeats a.log's event, and b.log's parameter-file problem row
  // comes just before b.log's event.
  const std::pair<const char *, std::string> rows[] = {
      {"I9", folder + "fifo.log IS NOT A REGULAR FILE !!!"},
      {"I10", folder + "zero.log LINKS OUT OF ITS FOLDER !!!"},
      {"I11", folder + "out.log LINKS OUT OF ITS FOLDER !!!"},
      {"I12", "a"},
      {"I13", folder + "dir.log IS NOT A REGULAR FILE !!!"},
      {"I14", folder + "huge.log IS TOO LARGE !!!"},
      {"I15", "a"},
      {"I16", folder + "para.fifo IS NOT A REGULAR FILE !!!"},
      {"I17", "b"},
  };
  for (const auto &[cell, text] : rows) {
    EXPECT_EQ(sheet.Text(cell), text) << cell;
  }
  EXPECT_EQ(sheet.LastRow(), 17u);
  // 3 = a.log, inner.log and b.log, one event each.
  EXPECT_EQ(context_.eventsRead.load(), 3u);

  // The filter preset reads the same way: nothing blocks, the default span comes back.
  const LogTimeSpan fifo = SpanOfIndexedLog(context_.logDir, (log1 / "fifo.log").string());
  EXPECT_EQ(fifo.from.year, 2000);
  EXPECT_EQ(fifo.to.year, 2099);
  const LogTimeSpan out = SpanOfIndexedLog(context_.logDir, (log1 / "out.log").string());
  EXPECT_EQ(out.to.year, 2099);
  const LogTimeSpan real = SpanOfIndexedLog(context_.logDir, (log1 / "a.log").string());
  EXPECT_EQ(real.from.year, 2015);
  EXPECT_EQ(real.fromTime.hour, 8);
}

// A device node itself in the log folder, as a log and as a parameter file: its type on the open
// descriptor refuses it; read, it would stream without end.
TEST_F(ConversionTest, DeviceInTheLogFolderIsNeverRead) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  // Making device nodes needs privileges that a test run may lack, so the test is skipped then.
  if (mknod((log1 / "zero.log").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0 ||
      mknod((log1 / "zero.par").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "no device nodes can be made here";
  }
  // O_NONBLOCK keeps the probe from waiting; a file system mounted so that its devices cannot be
  // opened also skips the test.
  if (const int fd = open((log1 / "zero.log").c_str(), O_RDONLY | O_NONBLOCK); fd < 0) {
    GTEST_SKIP() << "devices cannot be opened on this file system";
  } else {
    close(fd);
  }
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a")}, "zero.par"));
  fixture_->AddIdx(log1, {"zero.log", "a.log"});

  EXPECT_EQ(Convert(), 0);
  ASSERT_EQ(Workbooks().size(), 1u);
  const auto sheet = Sheet(Workbooks()[0]);
  const std::string folder = "00012345\\LOG\\00000001\\";
  // The log's row comes first, then a.log's parameter-file row, then a.log's event.
  EXPECT_EQ(sheet.Text("I9"), folder + "zero.log IS NOT A REGULAR FILE !!!");
  EXPECT_EQ(sheet.Text("I10"), folder + "zero.par IS NOT A REGULAR FILE !!!");
  EXPECT_EQ(sheet.Text("I11"), "a");
  EXPECT_EQ(sheet.LastRow(), 11u);
}

// On a machine that gives the process no further thread, the run reads and builds every workbook in
// its own thread: it ends, converted, instead of waiting for work that never starts.
TEST_F(ConversionTest, WithoutAThreadToBeHadTheRunDoesAllItsWorkItself) {
#if defined(SK_SANITIZER_BUILD)
  // The thread limit needs a limited address space, which a sanitizer build cannot run under.
  GTEST_SKIP() << "a sanitizer's address space cannot be limited";
#else
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log", GeneratedLog(2015, 5, 10, Ms(8, 0, 0), 1500));
  AddLog("LOG", 1, "b.log", Log({TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "1", "1", "last")}));
  fixture_->AddIdx(log1, {"a.log", "b.log"});
  ASSERT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));
  // The threadsafe style runs the death test's body in a fresh run of the test binary rather than
  // in a copy of this multithreaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int result = -1;
        {
          const sk::test::NoRoomForAnotherThread noRoom;
          if (!noRoom.Holds()) {
            // Exit code 3 marks a limit that could not be set, apart from the 1 of a failed run;
            // both fail ExitedWithCode(0).
            std::_Exit(3);
          }
          result = Convert();
        }
        const auto books = Workbooks();
        const bool whole =
            books.size() == 1 && Sheet(books[0]).Text("I" + std::to_string(8 + 1501)) == "last";
        std::_Exit(result == 0 && view_.status == "Events have been converted." &&
                           context_.eventsRead.load() == 1501u && whole
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// A text longer than a cell holds is cut with a mark; its workbook and the later ones are saved.
TEST_F(ConversionTest, TextLongerThanACellIsCutAndSaved) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  // 40,000 characters is more than a cell holds.
  const std::string message(40000, 'x');
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", message),
              Entry("I", "2", "1", "next")}));
  fixture_->AddIdx(log1, {"a.log"});
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(view_.status, "Events have been converted.");
  ASSERT_EQ(Workbooks().size(), 1u);
  const auto sheet = Sheet(Workbooks()[0]);
  const std::string cut = sheet.Text("I9");
  // The cut text, mark included, is exactly the cell's maximum length.
  EXPECT_EQ(cut.size(), sk::workbook::kMaxCellCharacters);
  EXPECT_TRUE(cut.ends_with(" [...]"));
  EXPECT_EQ(cut.substr(0, 100), message.substr(0, 100));
  EXPECT_EQ(sheet.Text("I10"), "next");
}

// Times are numbers in every row, those past midnight too, shown with hours, seconds and milliseconds.
TEST_F(ConversionTest, TimeColumnIsNumericWithMilliseconds) {
  const auto log1 = fixture_->LogFolder("LOG", 1);
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(23, 59, 59, 500)), Entry("I", "1", "1", "a", 123),
              Entry("I", "2", "1", "b", 1000)}));
  fixture_->AddIdx(log1, {"a.log"});
  EXPECT_EQ(Convert(), 0);
  const auto sheet = Sheet(Workbooks()[0]);
  struct Case {
    const char *cell;
    double days;
  };
  // Each entry's offset counts from the stamp 23:59:59.500: +123 ms gives 23:59:59.623 and +1000
  // ms gives 24:00:00.500, past one day, which the [hh] format shows as hour 24.
  const Case cases[] = {{"B9", Ms(23, 59, 59, 623) / 86400000.0}, {"B10", Ms(24, 0, 0, 500) / 86400000.0}};
  for (const auto &c : cases) {
    ASSERT_NE(sheet.Cell(c.cell), nullptr) << c.cell;
    EXPECT_TRUE(sheet.Cell(c.cell)->isNumber) << c.cell;
    EXPECT_NEAR(std::stod(sheet.Text(c.cell)), c.days, 1e-9) << c.cell;
    EXPECT_EQ(sheet.Style(c.cell).numberFormat, "[hh]:mm:ss.000") << c.cell;
  }
  EXPECT_GT(std::stod(sheet.Text("B10")), 1.0);
}

TEST(FileErrorStatus, TextsBySystemError) {
  // Known error numbers get their own texts; 0 and EIO both give the general I/O text.
  EXPECT_EQ(FileErrorStatus(ENOSPC), "The Harddisk is full.");
  EXPECT_EQ(FileErrorStatus(EACCES), "Access denied.");
  EXPECT_EQ(FileErrorStatus(ENOMEM), "Insufficient memory to complete the operation.");
  EXPECT_EQ(FileErrorStatus(EIO), "A general I/O error occurred.");
  EXPECT_EQ(FileErrorStatus(0), "A general I/O error occurred.");
  // With a path, a second line adds the path and the system's text for the number; 0 is shown with
  // EIO's text.
  EXPECT_EQ(FileErrorStatus(ENOSPC, "/out/a.xlsx"),
            "The Harddisk is full.\n/out/a.xlsx: No space left on device");
  EXPECT_EQ(FileErrorStatus(0, "/out"), "A general I/O error occurred.\n/out: Input/output error");
  // A workbook error that carries an error number reads like the file error of that number.
  EXPECT_EQ(WorkbookErrorStatus({"cell", ENOSPC}, "/out/a.xlsx"),
            "The Harddisk is full.\n/out/a.xlsx: No space left on device");
  EXPECT_EQ(WorkbookErrorStatus({"cell: refused", 0}, "/out/a.xlsx"),
            "An internal error has occurred.\n/out/a.xlsx: cell: refused")
      << "what the library refuses is no I/O error";
}

} // namespace
} // namespace sk::logconv
