/*
 * Tests what choosing a controller folder does to the tab: its logs are scanned into a temporary
 * index, the serial number is read from the folder name, and the date and time fields are preset
 * from the first and last log of that index. The fixture's queued answers (folderAnswers,
 * savePath, onDirDialog) drive the dialogs, and the recorded dialogs and messages show what the
 * tab asked. Further cases cover a folder without logs, a selection started inside another,
 * reselection under the same index name, an inverted range, and logs that vanish or that are
 * FIFOs, device links or links out of the folder.
 */
#include "tests/logconv_gui/tab_fixture.h"

#include <sys/stat.h>

namespace sk::logconv::tabtest {
namespace {

// Two LOG logs and a start-up log between them in time: the range runs from the first log's first
// time stamp to the last log's last one, moved on by the offset of the event after it.
TEST_F(LogConvTabTest, SelectingAFolderIndexesItAndPresetsTheFilterFromTheFirstAndLastLog) {
  // a.log has two time stamps; the from fields take its first, 08:00:00, not the later 09:00:00.
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "first", 0),
              TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "2", "1", "later", 100)}));
  // b.log's only stamp, 17:30:00, moved on by its event's 5000 ms offset gives 17:30:05 in the
  // to-time field.
  AddLog("LOG", 2, "b.log", Log({TimeStamp(2015, 5, 12, Ms(17, 30, 0)), Entry("P", "1", "1", "last", 5000)}),
         sk::test::LocalTime(2015, 5, 12, 18, 0, 0));
  // The STARTUP log, dated 11.05, lands between the two LOG logs in the index, so the index
  // follows time and not folder kind.
  AddLog("STARTUP", 3, "s.log", Log({TimeStamp(2015, 5, 11, Ms(7, 0, 0)), Entry("S", "1", "1", "up", 0)}),
         sk::test::LocalTime(2015, 5, 11, 7, 0, 0));
  AddIdx("LOG", 1, {"a.log"});
  AddIdx("LOG", 2, {"b.log"});
  AddIdx("STARTUP", 3, {"s.log"});
  // A stale output pattern and an undimmed open-folder button show that a new selection clears
  // both.
  ui::SetCtrlVal(panel_, kOutputPattern, "/old/00000001_*_x.*");
  Dim(panel_, kOpenFolderButton, false);

  SelectFolder(fixture_->Controller());

  ASSERT_EQ(dirDialogs.size(), 1u);
  EXPECT_EQ(dirDialogs[0].title, "Select directory containing log files");
  EXPECT_EQ(dirDialogs[0].directory, "./") << "the working folder before the first choice";
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Text(kControllerFolder), fixture_->Controller().string());
  EXPECT_EQ(Text(kOutputPattern), "");
  EXPECT_TRUE(Dimmed(kOpenFolderButton));
  EXPECT_EQ(Text(kFromDate), "10.05.2015");
  EXPECT_EQ(Text(kFromTime), "08:00:00");
  EXPECT_EQ(Text(kToDate), "12.05.2015");
  EXPECT_EQ(Text(kToTime), "17:30:05");
  // The loop relies on the ids from kFromDate to kLastKindBox being contiguous.
  for (int control = kFromDate; control <= kLastKindBox; ++control) {
    EXPECT_FALSE(Dimmed(control)) << control;
  }
  EXPECT_EQ(LogConversion().serialNumber, 12345u);
  EXPECT_EQ(LogConversion().filter.to.day, 12);
  EXPECT_FALSE(Visible(kStatusText));

  const std::string index = sk::test::ReadFileBytes(TemporaryIndexPath());
  const auto log = [&](const std::string &relative) { return (fixture_->Controller() / relative).string(); };
  // Each index line is a full path ended by "\r\n", including the last one.
  EXPECT_EQ(index, log("LOG/00000001/a.log") + "\r\n" + log("STARTUP/00000003/s.log") + "\r\n" +
                       log("LOG/00000002/b.log") + "\r\n");
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{}) << "the preset's plain copies are gone";

  // The next dialog opens where the last one was left.
  folderAnswers.push_back("");
  Commit(kSelectFolderButton);
  ASSERT_EQ(dirDialogs.size(), 2u);
  EXPECT_EQ(dirDialogs[1].directory, fixture_->Controller().string());
}

TEST_F(LogConvTabTest, TheSerialNumberComesFromTheFolderNameWhenItStartsWithDigits) {
  struct Case {
    std::string folder;
    std::uint32_t serial;
  };
  // A folder name without leading digits keeps the serial from before: "LOGS" keeps 12345 from
  // "00012345", and "x12" keeps 987654.
  const Case cases[] = {{"00012345", 12345}, {"LOGS", 12345}, {"987654", 987654}, {"x12", 987654}};
  for (const Case &c : cases) {
    sk::test::LogFolderFixture folder(base_ / "serials" / c.folder, kKey);
    const auto logs = folder.LogFolder("LOG", 1);
    folder.AddScrambled(logs, "a.log", sk::test::PlainLog(Log({TimeStamp(2015, 5, 10, 0), Entry("I", "1")})));
    folder.AddIdx(logs, {"a.log"});
    SelectFolder(folder.Controller());
    EXPECT_EQ(LogConversion().serialNumber, c.serial) << c.folder;
  }
}

TEST_F(LogConvTabTest, AFolderWithoutLogsAsksAgainAndCancellingDropsTheIndex) {
  fs::create_directories(base_ / "empty" / "LOG" / "00000001");
  // The first answer is the folder without logs, which brings the message and a second dialog; the
  // empty second answer cancels it.
  folderAnswers = {(base_ / "empty").string(), ""};

  Commit(kSelectFolderButton);

  ASSERT_EQ(dirDialogs.size(), 2u) << "the dialog opens again after the message";
  EXPECT_EQ(dirDialogs[1].directory, (base_ / "empty").string());
  EXPECT_EQ(messages, std::vector<std::string>{"KVB Servicekit v1.29|Folder doesn't contain any logfiles.\n\n"
                                               "Please open the folder named with serial number."});
  EXPECT_EQ(TemporaryIndexPath(), "");
  EXPECT_TRUE(fs::is_empty(tmp_)) << "the index made for the scans is gone";
  EXPECT_TRUE(Dimmed(kFromDate)) << "the fields stay dimmed";
  EXPECT_TRUE(Dimmed(kFirstKindBox));
  EXPECT_EQ(Text(kControllerFolder), "");

  // With the index dropped by the cancel, Convert refuses with a message and starts no run.
  Commit(kConvertButton);
  EXPECT_EQ(messages.back(), "KVB Servicekit v1.29|No index file selected.");
  EXPECT_FALSE(ConversionRunning());
  EXPECT_FALSE(Dimmed(kConvertButton));
}

TEST_F(LogConvTabTest, NothingStartsWhileAFolderIsBeingSelected) {
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, 0), Entry("I", "1")}));
  AddIdx("LOG", 1, {"a.log"});
  SelectFolder(fixture_->Controller());
  savePath = (out_ / "report.xls").string();
  // Runs inside the second selection's dialog; it clears itself first so the nested Commit of the
  // select button cannot run it again.
  onDirDialog = [&] {
    onDirDialog = nullptr;
    Commit(kConvertButton);
    Commit(kSelectFolderButton);
  };

  SelectFolder(fixture_->Controller());

  EXPECT_EQ(dirDialogs.size(), 2u) << "no second selection inside the first";
  EXPECT_FALSE(ConversionRunning());
  EXPECT_TRUE(saveDialogs.empty()) << "no run on a half-made index";
  // The field was set again by the outer selection, which went on to the end.
  EXPECT_EQ(Text(kFromDate), "10.05.2015");
}

TEST_F(LogConvTabTest, ANewSelectionReplacesTheIndexUnderTheSameName) {
  AddLog("LOG", 1, "a.log", Log({TimeStamp(2015, 5, 10, 0), Entry("I", "1")}));
  AddIdx("LOG", 1, {"a.log"});
  SelectFolder(fixture_->Controller());
  const std::string first = TemporaryIndexPath();
  ASSERT_FALSE(first.empty());

  SelectFolder(fixture_->Controller());

  // The path stays the same while its content is rebuilt from the scan.
  EXPECT_EQ(TemporaryIndexPath(), first);
  EXPECT_EQ(sk::test::ReadFileBytes(first), (fixture_->Controller() / "LOG/00000001/a.log").string() + "\r\n")
      << "scanned afresh, not appended to the old index";
}

// From (2016) lies after to (2015): the fields are emptied but stay usable.
TEST_F(LogConvTabTest, AnInvertedRangeLeavesTheFieldsAtTheirDefaults) {
  // The first log of the index is later than the last one.
  AddLog("LOG", 1, "late.log", Log({TimeStamp(2016, 1, 1, Ms(9, 0, 0)), Entry("I", "1", "1", "", 0)}));
  AddLog("LOG", 2, "early.log", Log({TimeStamp(2015, 1, 1, Ms(9, 0, 0)), Entry("I", "1", "1", "", 0)}));
  AddIdx("LOG", 1, {"late.log"});
  AddIdx("LOG", 2, {"early.log"});
  // A value typed beforehand shows that the fields are emptied, not left as they were.
  ui::SetCtrlVal(panel_, kFromDate, "01.01.2001");

  SelectFolder(fixture_->Controller());

  for (const int control : {kFromDate, kFromTime, kToDate, kToTime}) {
    EXPECT_EQ(Text(control), "") << control;
    EXPECT_FALSE(Dimmed(control));
  }
  EXPECT_EQ(LogConversion().filter.from.year, 2016) << "the filter holds what was computed";
  EXPECT_EQ(LogConversion().filter.to.year, 2015);
}

TEST_F(LogConvTabTest, ASingleLogPresetsFromItsOwnSpanAndAMissingOneFromTheWholeRange) {
  // 23:59:59.500 plus the 1000 ms offset is 24:00:00.500, shown as 24:00:00 on the same date
  // rather than as the next day.
  AddLog("LOG", 1, "only.log",
         Log({TimeStamp(2015, 5, 10, Ms(23, 59, 59, 500)), Entry("I", "1", "1", "", 1000)}));
  AddIdx("LOG", 1, {"only.log"});
  SelectFolder(fixture_->Controller());
  EXPECT_EQ(Text(kFromDate), "10.05.2015");
  EXPECT_EQ(Text(kFromTime), "23:59:59");
  EXPECT_EQ(Text(kToDate), "10.05.2015");
  EXPECT_EQ(Text(kToTime), "24:00:00") << "the end runs past midnight on the same date";

  // only.log is gone before the scan, so the index lists only there.log and the from date comes
  // from it.
  fs::remove(fixture_->Controller() / "LOG/00000001/only.log");
  AddLog("LOG", 2, "there.log", Log({TimeStamp(2015, 6, 1, Ms(8, 0, 0)), Entry("I", "1", "1", "", 0)}));
  AddIdx("LOG", 2, {"there.log"});
  // The scan drops a log that is gone; one that goes between the scan and the preset spans everything.
  SelectFolder(fixture_->Controller());
  EXPECT_EQ(Text(kFromDate), "01.06.2015");
  // there.log goes after the scan, so the preset finds no log to read and falls back to the whole
  // range.
  fs::remove(fixture_->Controller() / "LOG/00000002/there.log");
  SetEventFilter(panel_);
  EXPECT_EQ(Text(kFromDate), "01.01.2000");
  EXPECT_EQ(Text(kToDate), "31.12.2099");
  EXPECT_EQ(Text(kToTime), "23:59:59");
}

// The preset reads the index's first and last log while the folder is being selected: a FIFO, a link
// to a device and a link out of the folder are never opened, so the window goes on and such a log
// spans the whole range.
TEST_F(LogConvTabTest, APresetLogThatIsAFifoOrADeviceOrALinkOutNeverBlocksTheWindow) {
  const fs::path log1 = fixture_->LogFolder("LOG", 1);
  const fs::path log2 = fixture_->LogFolder("LOG", 2);
  ASSERT_EQ(mkfifo((log1 / "fifo.log").c_str(), 0600), 0);
  AddLog("LOG", 1, "a.log",
         Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "", 0),
              TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "2", "1", "", 0)}));
  // Reading through this link would never end, since /dev/zero has no end.
  fs::create_symlink("/dev/zero", log1 / "zero.log");
  fixture_->AddScrambled(
      fixture_->Controller().parent_path(), "secret.log",
      sk::test::PlainLog(Log({TimeStamp(2016, 3, 1, Ms(7, 0, 0)), Entry("I", "1", "1", "", 0)})));
  // From Controller/LOG/00000002, three levels up is the controller's parent, where secret.log was
  // written, outside the chosen folder.
  fs::create_symlink("../../../secret.log", log2 / "out.log");

  struct Case {
    std::vector<std::string> lines1, lines2; // the index lines of the two log folders
    const char *fromDate, *fromTime, *toDate, *toTime;
  };
  // Case one has unreadable logs at both ends, giving the whole range; case two reads only the
  // end, from a.log's last stamp 09:00:00; case three reads only the start, from a.log's 08:00:00.
  const Case cases[] = {
      {{"fifo.log", "a.log", "zero.log"}, {"out.log"}, "01.01.2000", "00:00:00", "31.12.2099", "23:59:59"},
      {{"zero.log", "a.log"}, {}, "01.01.2000", "00:00:00", "10.05.2015", "09:00:00"},
      {{"a.log"}, {"out.log"}, "10.05.2015", "08:00:00", "31.12.2099", "23:59:59"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines1.front());
    AddIdx("LOG", 1, c.lines1);
    AddIdx("LOG", 2, c.lines2);
    SelectFolder(fixture_->Controller());
    // A log that is skipped brings no message.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Text(kFromDate), c.fromDate);
    EXPECT_EQ(Text(kFromTime), c.fromTime);
    EXPECT_EQ(Text(kToDate), c.toDate);
    EXPECT_EQ(Text(kToTime), c.toTime);
  }
}

} // namespace
} // namespace sk::logconv::tabtest
