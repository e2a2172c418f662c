#include "tests/logconv_gui/tab_fixture.h"

namespace sk::logconv::tabtest {
namespace {

class ConversionRunTest : public LogConvTabTest {
protected:
  // Three LOG logs of 10.05.2015 (2, 3 and 4 events, the second with a P event) and, when `corrupt`,
  // a log that is not well-formed XML between the second and the third.
  void MakeLogs(bool corrupt = false) {
    AddLog("LOG", 1, "a.log",
           Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "a1", 0),
                Entry("I", "2", "0", "a2", 10)},
               "para.xml"));
    fixture_->AddScrambled(fixture_->LogFolder("LOG", 1), "para.xml",
                           "<?xml version=\"1.0\"?>\n<parameterlist />\n");
    AddLog("LOG", 1, "b.log",
           Log({TimeStamp(2015, 5, 10, Ms(9, 0, 0)), Entry("I", "3", "1", "b1", 0),
                Entry("P", "1", "1", "b2", 10), Entry("F", "4", "1", "b3", 20)}));
    std::vector<std::string> lines = {"a.log", "b.log"};
    if (corrupt) {
      sk::test::WriteFileBytes(
          fixture_->LogFolder("LOG", 1) / "bad.log",
          EncodeBytes(kKey, "<?xml version=\"1.0\"?>\n<kvb-log><e t=\"I\" n=1 /></kvb-log>\n"));
      lines.push_back("bad.log");
    }
    AddLog("LOG", 1, "c.log",
           Log({TimeStamp(2015, 5, 10, Ms(10, 0, 0)), Entry("I", "5", "1", "c1", 0),
                Entry("G", "6", "1", "c2", 10), Entry("I", "7", "1", "c3", 20),
                Entry("S", "8", "1", "c4", 30)}));
    lines.push_back("c.log");
    AddIdx("LOG", 1, lines);
    SelectFolder(fixture_->Controller());
    savePath = (out_ / "report.xls").string();
  }

  // The messages of the event rows of a workbook, in order.
  std::vector<std::string> Messages(const sk::test::XlsxSheet &sheet) const {
    std::vector<std::string> rows;
    for (std::uint32_t row = 9; row <= sheet.LastRow(); ++row) {
      rows.push_back(sheet.Text("I" + std::to_string(row)));
    }
    return rows;
  }
};

TEST_F(ConversionRunTest, AConversionSavesTheFilteredEventsAsAWorkbookWithTheParameterFile) {
  MakeLogs();
  ui::SetCtrlVal(panel_, 14, 0);               // no P events
  ui::SetCtrlVal(panel_, kToTime, "09:59:59"); // the third log lies after the range

  ConvertAndWait();

  ASSERT_EQ(saveDialogs.size(), 1u);
  EXPECT_TRUE(saveDialogs[0].save);
  EXPECT_EQ(Text(kStatusText), "Events have been converted.");
  EXPECT_TRUE(Visible(kStatusText));
  // The tab ends showing what the run wrote and where, not the state before a run.
  EXPECT_EQ(Text(kPhaseText), "Phase 2 of 2 done");
  EXPECT_EQ(Label(kFileProgress), "1 workbook written to " + (out_ / "report").string());
  EXPECT_EQ(Label(kEventProgress), "4 events written");
  EXPECT_EQ(Int(kFileProgress), 100);
  EXPECT_EQ(Int(kEventProgress), 100);
  EXPECT_EQ(Text(kOutputPattern), (out_ / "report").string() + "/00012345_*_report.*");
  EXPECT_FALSE(Dimmed(kOpenFolderButton));
  EXPECT_FALSE(Dimmed(kSelectFolderButton));
  EXPECT_FALSE(Dimmed(kConvertButton));
  EXPECT_EQ(LogConversion().state.load(), CONV_IDLE);
  EXPECT_EQ(LogConversion().outDir, out_.string() + "/");

  EXPECT_EQ(OutputFiles(".xml"), std::vector<std::string>{"00012345_2015-05-10_08-00-00.xml"})
      << "named with the first event of its log";
  const auto books = OutputFiles(".xlsx");
  ASSERT_EQ(books, std::vector<std::string>{"00012345_2015-05-10_08-00-00_report.xlsx"});
  EXPECT_EQ(Messages(Sheet(books[0])), (std::vector<std::string>{"a1", "a2", "b1", "b3"}));
  EXPECT_EQ(LogConversion().eventsRead.load(), 4u);
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(TemporaryIndexPath())) << "the index serves further runs";

  // The same index converts again.
  fs::remove_all(out_ / "report");
  ConvertAndWait();
  EXPECT_EQ(OutputFiles(".xlsx").size(), 1u);
}

TEST_F(ConversionRunTest, WhileARunIsOpenTheButtonsAreDimmedAndNoSecondRunStarts) {
  MakeLogs();
  bool checked = false;
  // The worker waits for the save dialog: the run is open.
  onSaveDialog = [&] {
    if (checked) {
      return;
    }
    checked = true;
    EXPECT_TRUE(ConversionRunning());
    EXPECT_TRUE(Dimmed(kSelectFolderButton));
    EXPECT_TRUE(Dimmed(kConvertButton));
    EXPECT_EQ(LogConversion().state.load(), CONV_READING);
    Commit(kConvertButton);
    Commit(kSelectFolderButton);
    EXPECT_EQ(dirDialogs.size(), 1u) << "no folder selection under a running worker";
    EXPECT_EQ(HandlePanelLFC(panel_, ui::EVENT_LEFT_CLICK, nullptr, 0, 0), 1);
    EXPECT_EQ(Key('a'), 1);
  };

  ConvertAndWait();

  EXPECT_TRUE(checked);
  EXPECT_EQ(saveDialogs.size(), 1u) << "one run, one save dialog";
  EXPECT_EQ(OutputFiles(".xlsx").size(), 1u);
  EXPECT_EQ(HandlePanelLFC(panel_, ui::EVENT_LEFT_CLICK, nullptr, 0, 0), 0);
  EXPECT_EQ(Key('a'), 0);
  EXPECT_EQ(Key(VAL_ESC_VKEY), 0);
  EXPECT_TRUE(questions.empty()) << "Esc while idle is passed on";
}

TEST_F(ConversionRunTest, CancellingTheSaveDialogCreatesNothing) {
  MakeLogs();
  savePath.clear();

  ConvertAndWait();

  EXPECT_EQ(Text(kStatusText), "Conversion canceled.");
  EXPECT_FALSE(fs::exists(out_ / "report"));
  EXPECT_TRUE(Dimmed(kOpenFolderButton));
  EXPECT_FALSE(Dimmed(kConvertButton));
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{});
}

// Logs scrambled with another key than the program's read as nothing but "unsupported" rows: the tab
// says so when the folder is chosen and again when the run has saved.
TEST_F(LogConvTabTest, LogsThatDoNotMatchTheScramblingKeyAreNamedAtSelectionAndAtTheEnd) {
  struct Case {
    const char *name;
    int otherKey; // how many of the two logs are scrambled with another key
    const char *atSelection;
    const char *atEnd;
  };
  const Case cases[] = {
      {"matching", 0, "", "Events have been converted."},
      {"one_of_two", 1, "1 of 2 logs do not match the scrambling key.",
       "Events have been converted. 1 of 2 logs do not match the scrambling key."},
      {"both", 2, "None of the 2 logs matches the scrambling key.",
       "Events have been converted. None of the 2 logs matches the scrambling key."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fixture_->LogFolder("LOG", 1);
    fs::remove_all(folder);
    fs::remove_all(out_ / "report");
    const std::vector<std::string> names = {"a.log", "b.log"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string plain =
          sk::test::PlainLog(Log({TimeStamp(2015, 5, 10, Ms(8, 0, 0)), Entry("I", "1", "1", "m", 0)}));
      const std::uint8_t key = static_cast<int>(i) < c.otherKey ? kKey ^ 0x33 : kKey;
      sk::test::WriteFileBytes(fixture_->LogFolder("LOG", 1) / names[i], EncodeBytes(key, plain));
    }
    AddIdx("LOG", 1, names);
    SelectFolder(fixture_->Controller());
    EXPECT_EQ(Text(kStatusText), c.atSelection);
    EXPECT_EQ(Visible(kStatusText), std::string(c.atSelection) != "");
    savePath = (out_ / "report.xls").string();
    ConvertAndWait();
    EXPECT_EQ(Text(kStatusText), c.atEnd);
  }
}

// On a machine without a thread to give, the run cannot start: the tab says so at once and stays
// usable, and a later run with threads converts the same index.
TEST_F(ConversionRunTest, WithoutAThreadForTheRunTheTabSaysItCouldNotStart) {
#if defined(SK_SANITIZER_BUILD)
  GTEST_SKIP() << "a sanitizer's address space cannot be limited";
#else
  MakeLogs();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int faults = 0;
        {
          const sk::test::NoRoomForAnotherThread noRoom;
          if (!noRoom.Holds()) {
            std::_Exit(64);
          }
          Commit(kConvertButton);
          faults |= Text(kStatusText) == "Conversion operation couldn't be started." ? 0 : 1;
          faults |= Visible(kStatusText) ? 0 : 2;
          faults |= Dimmed(kConvertButton) || Dimmed(kSelectFolderButton) ? 4 : 0;
          faults |= LogConversion().state.load() == CONV_IDLE ? 0 : 8;
        }
        ConvertAndWait();
        faults |= Text(kStatusText) == "Events have been converted." ? 0 : 16;
        faults |= OutputFiles(".xlsx").size() == 1 ? 0 : 32;
        std::_Exit(faults);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The corrupt log's parse-error message holds the worker in the middle of phase 1: the user presses
// Esc there.
struct EscCase {
  CancelAnswer answer;
  std::string status;
  std::vector<std::string> messages; // of the saved rows, problem row included
};

class EscTest : public ConversionRunTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscTest, EscInPhaseOneAsksAndTheAnswerDecidesWhatIsSaved) {
  const EscCase &c = GetParam();
  MakeLogs(true);
  cancelAnswers = {c.answer};
  bool pressed = false;
  onMessage = [&](const ui::PopupRequest &request) {
    if (request.title.find(" is corrupt") == std::string::npos || pressed) {
      return;
    }
    pressed = true;
    // Progress is shown while the run is open.
    EXPECT_EQ(Text(kPhaseText), "Phase 1 of 2");
    EXPECT_EQ(Attribute(kFileProgress, ui::ATTR_MAX_VALUE), 8) << "two steps for each of four logs";
    EXPECT_EQ(Int(kFileProgress), 5 * 100 / 8) << "two logs done, the third begun";
    EXPECT_EQ(Label(kFileProgress), "LOG/00000001/bad.log");
    EXPECT_EQ(Key(VAL_ESC_VKEY), 0) << "Esc is passed on";
  };

  ConvertAndWait();

  ASSERT_TRUE(pressed);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, "5 events have been already read out.\nDo you want to save them ?");
  EXPECT_TRUE(questions[0].second) << "yes, no and cancel";
  EXPECT_EQ(Text(kStatusText), c.status);
  const auto books = OutputFiles(".xlsx");
  if (c.messages.empty()) {
    EXPECT_TRUE(books.empty()) << "no workbook, not even a part of one";
  } else {
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(Messages(Sheet(books[0])), c.messages);
  }
  EXPECT_EQ(LogConversion().state.load(), CONV_IDLE);
  EXPECT_FALSE(Dimmed(kConvertButton));
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{});
}

std::string EscName(const ::testing::TestParamInfo<EscCase> &info) {
  switch (info.param.answer) {
  case CancelAnswer::Yes:
    return "Yes";
  case CancelAnswer::No:
    return "No";
  default:
    return "Cancel";
  }
}

const std::string kBadRow = "00012345\\LOG\\00000001\\bad.log FILE EMPTY OR EVENTS WERE FILTERED OUT!!!";

INSTANTIATE_TEST_SUITE_P(
    Answers, EscTest,
    ::testing::Values(
        // Yes: reading stops, what was read is saved.
        EscCase{CancelAnswer::Yes, "Events have been converted.", {"a1", "a2", "b1", "b2", "b3", kBadRow}},
        // No: the run ends without a workbook.
        EscCase{CancelAnswer::No, "Conversion canceled.", {}},
        // Cancel: reading goes on to the end.
        EscCase{CancelAnswer::Cancel,
                "Events have been converted.",
                {"a1", "a2", "b1", "b2", "b3", kBadRow, "c1", "c2", "c3", "c4"}}),
    EscName);

TEST_F(ConversionRunTest, EscInPhaseTwoAsksWhetherToGoOn) {
  MakeLogs();
  // The worker stands in the save dialog; the state is as in phase 2 when the user presses Esc.
  onSaveDialog = [&] {
    LogConversion().state = CONV_SAVING;
    cancelAnswers = {CancelAnswer::Yes};
    Key(VAL_ESC_VKEY);
    EXPECT_EQ(LogConversion().state.load(), CONV_SAVING);
  };
  ConvertAndWait();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, "Events are being saved.\nDo you want to continue ?");
  EXPECT_FALSE(questions[0].second) << "yes and no only";
}

TEST_F(ConversionRunTest, ClosingThePanelStopsTheRunWaitsForItAndDropsTheIndex) {
  MakeLogs();
  const std::string index = TemporaryIndexPath();

  Commit(kConvertButton);
  EXPECT_EQ(HandlePanelLFC(panel_, EVENT_DISCARD, nullptr, 0, 0), 0);

  EXPECT_EQ(saveDialogs.size(), 1u) << "the worker's dialog was served while the close waited";
  EXPECT_FALSE(fs::exists(index));
  EXPECT_EQ(TemporaryIndexPath(), "");
  EXPECT_TRUE(OutputFiles(".xlsx").empty());
  EXPECT_EQ(Text(kStatusText), "Conversion canceled.");
  EXPECT_TRUE(fs::is_empty(tmp_));
  WaitForEnd(); // the worker's end reaches the window after the close's wait is over
}

TEST_F(LogConvTabTest, TheOpenFolderButtonOpensTheOutputFolderAndReportsAFailure) {
  struct Case {
    std::string pattern;
    bool succeeds;
    std::vector<std::string> opened;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"/data/my report/00012345_*_my report.*", true, {"/data/my report"}, {}},
      {"/data/$(rm -rf x);'\"/00000001_*_a.*", true, {"/data/$(rm -rf x);'\""}, {}},
      {"/gone/00000001_*_a.*",
       false,
       {"/gone"},
       {"KVB Servicekit v1.29|The folder /gone couldn't be opened."}},
      {"", true, {}, {}},
  };
  for (const Case &c : cases) {
    opened.clear();
    messages.clear();
    openSucceeds = c.succeeds;
    ui::SetCtrlVal(panel_, kOutputPattern, c.pattern);
    Commit(kOpenFolderButton);
    EXPECT_EQ(opened, c.opened) << c.pattern;
    EXPECT_EQ(messages, c.messages) << c.pattern;
  }
}

} // namespace
} // namespace sk::logconv::tabtest

namespace sk::logconv::tabtest {
namespace {

// A long run: its progress moves while the window is served, and Esc holds the worker while the
// question is open.
TEST_F(LogConvTabTest, ALongRunShowsProgressAndStopsOnEscSavingEverythingRead) {
  constexpr int kLogs = 3;
  constexpr int kEventsPerLog = 20000;
  for (int log = 0; log < kLogs; ++log) {
    const std::string name = "l" + std::to_string(log) + ".log";
    AddLog("LOG", 1, name, sk::test::GeneratedLog(2015, 5, 10 + log, Ms(8, 0, 0), kEventsPerLog));
  }
  AddIdx("LOG", 1, {"l0.log", "l1.log", "l2.log"});
  SelectFolder(fixture_->Controller());
  savePath = (out_ / "report.xls").string();

  // Esc's wait for the worker counts on a clock at a hundredth of the pace: a worker that a loaded
  // machine holds up is still waited for (the count must stand while the question is open), and one
  // that never reports fails the test in 30 s instead of hanging it.
  const auto start = std::chrono::steady_clock::now();
  SetCancelWaitClock([start] { return start + (std::chrono::steady_clock::now() - start) / 100; });
  bool phaseOne = false;
  std::uint32_t asked = 0;
  SetCancelQuestion([&](const std::string &, bool withCancel) {
    phaseOne = withCancel;
    asked = LogConversion().eventsRead.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(LogConversion().eventsRead.load(), asked) << "the worker stands while the question is open";
    return CancelAnswer::Yes;
  });

  Commit(kConvertButton);
  int shownProgress = 0;
  bool pressed = false;
  const auto limit = std::chrono::steady_clock::now() + kRunLimit;
  while (ConversionRunning() && std::chrono::steady_clock::now() < limit) {
    loop_.RunPending();
    shownProgress = std::max(shownProgress, Int(kEventProgress));
    if (!pressed && LogConversion().eventsRead.load() >= 1000) {
      pressed = true;
      EXPECT_EQ(Key(VAL_ESC_VKEY), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(ConversionRunning());

  ASSERT_TRUE(pressed);
  EXPECT_GT(shownProgress, 0) << "the event progress moved during the run";
  EXPECT_EQ(Text(kStatusText), "Events have been converted.");
  const std::uint32_t read = LogConversion().eventsRead.load();
  EXPECT_GE(read, asked);
  if (phaseOne) {
    EXPECT_LT(read, static_cast<std::uint32_t>(kLogs * kEventsPerLog)) << "reading stopped early";
  }
  const auto books = OutputFiles(".xlsx");
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(Sheet(books[0]).LastRow(), 8 + read) << "every event read is saved";
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{});
}

} // namespace
} // namespace sk::logconv::tabtest
