// The production-test tab on the real panels: Load, Start and Stop, and whole runs against a simulated
// controller with a test bench behind the fake bus library. The fake's loop thread plays the
// user-interface thread, which runs the tab's callbacks and timer ticks; the clocks are injected.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>

#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/send_slot.h"
#include "shell/gui/production_test_run.h"
#include "shell/gui/production_test_state.h"
#include "shell/gui/production_test_tab.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/shell_link/window_test_bed.h"
#include "tests/shell_prodtest/prodtest_controller.h"

namespace fs = std::filesystem;

namespace {

using testbed::Error;
using testbed::NotStarted;
using testbed::Result;
using testbed::WindowTestBed;

// Control IDs on the production-test tab panel: the log text box, the Load, Stop and Start
// buttons, the file name shown after a load, and the timer control that drives a run.
constexpr int kTextBox = 2;
constexpr int kLoadButton = 3;
constexpr int kStopButton = 4;
constexpr int kStartButton = 5;
constexpr int kFileName = 6;
constexpr int kTimerControl = 7;

// One test of a generated configuration. `min` and `max` bound a value test. The two IO numbers go
// out in the test's start frame; the Motor current test below sends 3 and 4.
struct TestDef {
  std::string name;
  uint8_t code = 0;
  int type = PROD_TEST_VALUE;
  double min = 0, max = 0;
  int ioUnderTest = 0, ioForTest = 0;
};

struct Popup {
  std::string title, message;
};

// Pads `line` to column 41 and appends the verdict. For example, "Lamp" gets 37 spaces before
// "OK". `line` must be at most 41 characters, because a longer one makes the subtraction wrap.
std::string Padded(const std::string &line, const std::string &verdict) {
  return line + std::string(41 - line.size(), ' ') + verdict;
}

class ProductionTest : public ::testing::Test {
protected:
  // Runs after the member bed was built, so this responder replaces the bed's own. The run's
  // clocks read LocalNow and `ms`, which the test alone advances.
  ProductionTest() {
    SetProdTestClock({[this] { return LocalNow(); }, [this] { return ms.load(); }});
    ui::SetPopupResponder([this](const ui::PopupRequest &request) {
      std::lock_guard lock(mutex);
      ui::PopupAnswer answer;
      // File dialogs are kept apart from `popups`. They select the existing file at `file`, and an
      // empty `file` cancels.
      if (request.kind == ui::PopupRequest::Kind::FileSelect) {
        fileDialogs.push_back(request);
        answer.path = file;
        answer.result = file.empty() ? ui::VAL_NO_FILE_SELECTED : ui::VAL_EXISTING_FILE_SELECTED;
        return answer;
      }
      popups.push_back({request.title, request.message});
      // A confirmation is answered from the front of `answers`, or with 1 once the queue is empty.
      // `duringQuestion` runs first, while the question is still open.
      if (request.kind == ui::PopupRequest::Kind::Confirm) {
        if (duringQuestion) {
          duringQuestion();
        }
        answer.result = answers.empty() ? 1 : answers.front();
        if (!answers.empty()) {
          answers.pop_front();
        }
      }
      return answer;
    });
    // The controller is marked present and the main window gets the device text, serial number
    // 123456 and zero door cycles. A run reads these three values for its log, its result path and
    // its door-cycle check.
    SetCtrPresent(1);
    ui::SetCtrlVal(Win().handle, 7, "KD9M V3.12 SIM");
    ui::SetCtrlVal(Win().handle, 37, 123456u);
    ui::SetCtrlVal(Win().handle, 38, 0u);
    // The presence poll runs as after start-up; its interval keeps it from ticking during a test.
    ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_INTERVAL, 3600.0);
    ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1.0);
    // The folder that ConfigText names as the logfile location. The result file appears under it
    // only if a run gets that far.
    fs::create_directory("results");
    // Frames sent while the bed was set up are dropped, so Requests() and SentOf() count only the
    // test's own frames.
    fake::ClearSent();
  }
  // Disables the presence poll that the constructor enabled, so it cannot tick while the bed is
  // torn down.
  ~ProductionTest() override { ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 0.0); }

  // 2024-03-07 09:05:01 plus the milliseconds run so far, read as local time.
  std::tm LocalNow() const {
    // Only whole seconds count. After 1500 ms the time is `start` plus 1. gmtime_r keeps the
    // result independent of the machine's time zone.
    const std::time_t at = start + ms.load() / 1000;
    std::tm when{};
    gmtime_r(&at, &when);
    return when;
  }

  // Builds an ini text. Each test is listed under Tasks by name with its code in hex, for example
  // "Relay K1 = 1a", and gets a section of its own. `settings` is inserted into Test Settings
  // before the logfile location, which always points at the test folder's results.
  static std::string ConfigText(const std::vector<TestDef> &tests, const std::string &settings = "") {
    std::string text = "[Header]\nVersion = 1.4\nComment = bench\n[Test Settings]\n" + settings +
                       "Logfile location = " + (sk::test::TestFolder() / "results").string() + "\n[Tasks]\n";
    std::string sections;
    for (const TestDef &t : tests) {
      char code[8];
      std::snprintf(code, sizeof code, "%x", t.code);
      text += t.name + " = " + code + "\n";
      sections += "[" + t.name + "]\nAutomatic Test = " + std::to_string(t.type) +
                  "\nMin Value = " + std::to_string(t.min) + "\nMax Value = " + std::to_string(t.max) +
                  "\nIO under test = " + std::to_string(t.ioUnderTest) +
                  "\nIO for test = " + std::to_string(t.ioForTest) + "\n";
    }
    return text + sections;
  }

  // Writes the file into the test folder and presses Load, whose dialog then answers with that
  // file's full path.
  void Load(const std::string &text, const std::string &name = "line3.ini") {
    sk::test::WriteFileBytes(name, text);
    file = (sk::test::TestFolder() / name).string();
    Press(kLoadButton, HandleLoadZorvikButton);
  }

  // Delivers a commit event to the button's callback on the loop thread, the thread that plays the
  // user interface.
  void Press(int control, ui::CtrlCallback callback) {
    const int panel = Win().zorvik_production_test_handleG;
    bed.link.loop.Run([&] { callback(panel, control, ui::EVENT_COMMIT, nullptr, 0, 0); });
  }

  // One tick of the tab's timer control, 100 ms after the last one.
  void Tick() {
    // The tick's replies are drained before the clock moves on by 100 ms, so each tick sees the
    // answers to the frames sent by the one before.
    const int panel = Win().zorvik_production_test_handleG;
    bed.link.loop.Run(
        [&] { HandleTimerProductionTest(panel, kTimerControl, ui::EVENT_TIMER_TICK, nullptr, 0, 0); });
    bed.link.loop.Drain();
    ms += 100;
  }

  // Gives up after `limit` ticks, and the assertion then reports the state that was reached
  // instead.
  void TickUntil(ProdTestState state, int limit = 1000) {
    for (int i = 0; i < limit && GetProdTestState() != state; ++i) {
      Tick();
    }
    ASSERT_EQ(GetProdTestState(), state);
  }

  // Start, then ticks until the run is over.
  void Run() {
    Press(kStartButton, HandleStartZorvikButton);
    // Start only sets the run up. Nothing advances until the first tick.
    ASSERT_EQ(GetProdTestState(), PT_INIT);
    TickUntil(PT_IDLE);
  }

  // Reads the log box line by line, as many lines as the control reports.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    int count = 0;
    ui::GetNumTextBoxLines(Win().zorvik_production_test_handleG, kTextBox, count);
    for (int i = 0; i < count; ++i) {
      std::string line;
      ui::GetTextBoxLine(Win().zorvik_production_test_handleG, kTextBox, i, line);
      lines.push_back(line);
    }
    return lines;
  }

  static bool HasLine(const std::string &text) {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  static int Colour() {
    return WindowTestBed::Attribute(Win().zorvik_production_test_handleG, kTextBox, ui::ATTR_TEXT_BGCOLOR);
  }
  static int Dimmed(int control) {
    return WindowTestBed::Attribute(Win().zorvik_production_test_handleG, control, ui::ATTR_DIMMED);
  }

  // The frames sent, as command and data, without the result queries.
  static std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Requests() {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> requests;
    for (const auto &frame : fake::Sent()) {
      // Result queries are left out because their number depends on how many ticks a test needs;
      // SentOf counts them where that matters.
      if (frame.cmd != CtrCommand::GetProdTestResult) {
        requests.emplace_back(frame.cmd, frame.data);
      }
    }
    return requests;
  }

  std::vector<Popup> Popups() {
    std::lock_guard lock(mutex);
    return popups;
  }

  // The fixture's own, with its clocks; ends last.
  std::optional<ProductionTestState> run{std::in_place};
  // Declared before the bed, which keeps a pointer to it, so it outlives the bed.
  testbed::ProdTestController controller;
  testbed::WindowTestBed bed{&controller};
  std::time_t start = 1709802301; // 2024-03-07 09:05:01
  // Atomic because the run's clocks read it on the loop thread.
  std::atomic<int64_t> ms{0};
  std::mutex mutex;
  std::string file;
  std::vector<ui::PopupRequest> fileDialogs;
  std::vector<Popup> popups;
  // Answers for successive confirmations, taken front first.
  std::deque<int> answers;
  std::function<void()> duringQuestion;
};

// A value test bounded 1 to 50 with IO 3 and 4, a switch test and an operator test. The operator
// test needs no script because the controller is never asked for its result.
const std::vector<TestDef> kBench = {
    {"Motor current", 0x20, PROD_TEST_VALUE, 1, 50, 3, 4},
    {"Relay K1", 0x1A, PROD_TEST_SWITCH},
    {"Lamp", 0x30, PROD_TEST_OPERATOR},
};

// The folder is named after serial number 123456, and the file after the serial number and the
// clock's start time.
const std::string kResultFile = "results/123456_testresults/123456_20240307_090501_logfile.txt";

TEST_F(ProductionTest, LoadAsksForAnIniFileAndEnablesStart) {
  EXPECT_EQ(Dimmed(kStartButton), 1) << "Start waits for a configuration";
  Load(ConfigText(kBench));
  ASSERT_EQ(fileDialogs.size(), 1u);
  EXPECT_EQ(fileDialogs[0].title, "Load test configuration");
  // The dialog opens in the Testconfig folder and offers ini files only.
  EXPECT_EQ(fileDialogs[0].directory, "Testconfig");
  EXPECT_EQ(fileDialogs[0].filter, "*.ini");
  EXPECT_TRUE(Popups().empty());
  std::string shown;
  ui::GetCtrlVal(Win().zorvik_production_test_handleG, kFileName, shown);
  EXPECT_EQ(shown, "line3.ini");
  EXPECT_EQ(Dimmed(kStartButton), 0);
  // The three tests of kBench are taken.
  EXPECT_EQ(GetProdTestConfig().tests.size(), 3u);
  ui::Value font;
  ui::GetCtrlAttribute(Win().zorvik_production_test_handleG, kTextBox, ui::ATTR_TEXT_FONT, font);
  EXPECT_EQ(ui::ValueAsText(font), "Courier New") << "the log's columns line up";
}

TEST_F(ProductionTest, CancelledLoadChangesNothing) {
  // `file` is still empty, so the dialog reports that nothing was selected.
  Press(kLoadButton, HandleLoadZorvikButton);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(Dimmed(kStartButton), 1);
  EXPECT_FALSE(HasProdTestConfig());
  Press(kStartButton, HandleStartZorvikButton);
  // Pressing Start while it is dimmed still reaches the callback, which refuses to start without a
  // configuration.
  EXPECT_EQ(GetProdTestState(), PT_IDLE) << "no run without a configuration";
}

TEST_F(ProductionTest, RefusedLoadKeepsTheSetInUse) {
  Load(ConfigText(kBench), "good.ini");
  struct Case {
    const char *what;
    std::string text;
    std::string message;
  };
  // Each broken set must be refused with one error and leave good.ini in use. A section without
  // Automatic Test and one with type 3 are both reported as a missing test definition, and a set
  // without a logfile location gets its own message.
  const Case cases[] = {
      {"a test without Automatic Test", ConfigText({}) + "Door = 5\n[Door]\nMin Value = 1\n",
       "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"Automatic Test 3", ConfigText({{"Door", 5, 3}}),
       "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"no logfile location", "[Header]\nVersion=2\n[Tasks]\n",
       "No valid log file path in configuration file selected"},
  };
  for (const Case &c : cases) {
    popups.clear();
    Load(c.text, "broken.ini");
    ASSERT_EQ(Popups().size(), 1u) << c.what;
    EXPECT_EQ(Popups()[0].title, "Error");
    EXPECT_EQ(Popups()[0].message, c.message) << c.what;
    std::string shown;
    ui::GetCtrlVal(Win().zorvik_production_test_handleG, kFileName, shown);
    EXPECT_EQ(shown, "good.ini") << c.what;
    EXPECT_EQ(GetProdTestConfig().fileName, "good.ini") << c.what;
    EXPECT_EQ(Dimmed(kStartButton), 0) << c.what;
  }
  // After three refusals, the set loaded first still runs.
  controller.Script(0x20, {Result(12)});
  controller.Script(0x1A, {Result(1)});
  Run();
  EXPECT_TRUE(HasLine(Padded("Relay K1: Switch ON/OFF", "OK"))) << "the earlier set runs";
}

TEST_F(ProductionTest, StartIsRefusedWithoutResultFolderOrController) {
  struct Case {
    const char *what;
    std::string location;
    bool present;
    std::string message;
    int startDimmed;
  };
  // A relative location that does not exist and one that names a file both dim Start. An absent
  // controller leaves Start enabled, because connecting later is enough.
  const Case cases[] = {
      {"location missing", "missing", true, "\nNo valid logfile path!\n", 1},
      {"location is a file", "line3.ini", true, "\nNo valid logfile path!\n", 1},
      {"controller absent", "results", false, "\nFirst connect to Controller!\n", 0},
  };
  for (const Case &c : cases) {
    // Each case loads a set whose logfile location is the case's path, relative to the working
    // directory.
    Load("[Header]\nVersion=1\n[Test Settings]\nLogfile location=" + c.location + "\n[Tasks]\n");
    popups.clear(); // the warning that the set has no test
    SetCtrPresent(c.present ? 1 : 0);
    Press(kStartButton, HandleStartZorvikButton);
    EXPECT_EQ(GetProdTestState(), PT_IDLE) << c.what;
    ASSERT_EQ(Popups().size(), 1u) << c.what;
    EXPECT_EQ(Popups()[0].title, "Error") << c.what;
    EXPECT_EQ(Popups()[0].message, c.message) << c.what;
    EXPECT_EQ(Dimmed(kStartButton), c.startDimmed) << c.what;
    // Each refusal happens before any frame is sent.
    EXPECT_TRUE(fake::Sent().empty()) << c.what;
  }
  // The folder check made at Start creates no file or folder in the results directory.
  EXPECT_TRUE(fs::is_empty("results")) << "the probe leaves nothing";
}

class WholeRun : public ProductionTest {
protected:
  void RunBench() {
    Load(ConfigText(kBench));
    // The first query for the motor test says "not started" and the second returns 12, so that
    // test needs two queries.
    controller.Script(0x20, {NotStarted(), Result(12)});
    controller.Script(0x1A, {Result(1)});
    Run();
  }
};

TEST_F(WholeRun, SendsPreparationTestModeAndEachTestInOrder) {
  RunBench();
  using Frames = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;
  const Frames expected = {
      {0x10, {0x01, 0x00, '0'}},  // parameter 0x001 := "0"
      {0x15, {'0', '0'}},         // the production-test password
      {0x10, {0x83, 0x09, '1'}},  // test mode
      {0xF5, {0x01, 0x20, 3, 4}}, // start: code, IO under test, IO for test
      {0xF5, {0x01, 0x1A, 0, 0}}, //
      {0xF5, {0x01, 0x30, 0, 0}}, // the operator's test
      {0xF5, {0x10, 0x30, 0, 0}}, // ... stopped after the question
      {0xF5, {0x10, 0x30, 0, 0}}, // the finish
  };
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::GetProdTestResult), 3)
      << "two for the first test, one for the second";
}

// The header, one line per result, and the verdict all go to the log box, which turns green when
// the run passes.
TEST_F(WholeRun, LogsHeaderResultsAndVerdictAndWritesThemToTheResultFile) {
  RunBench();
  std::vector<std::string> expected = {"Zorvik Production Test Logfile",
                                       std::string(83, '-'),
                                       "Reading Configuration...",
                                       "Date: 07.03.2024     Time: 09:05:01",
                                       "Servicekit version: v1.29",
                                       std::string(46, '*'),
                                       " Configuration file:",
                                       " line3.ini",
                                       " Version: 1.4",
                                       " Comment: bench",
                                       std::string(46, '*'),
                                       "\nDevice under test: KD9M V3.12 SIM",
                                       "Serial Number: 123456",
                                       "\n\nStarting Test...\n",
                                       Padded("Motor current", "OK: 12"),
                                       "       Test requested, but not started yet",
                                       Padded("Relay K1: Switch ON/OFF", "OK"),
                                       Padded("Lamp", "OK"),
                                       "\n\nTest passed"};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(Colour(), ui::VAL_GREEN);

  // The result file holds the same lines, each preceded by a newline.
  std::string text;
  for (const auto &line : expected) {
    text += "\n" + line;
  }
  EXPECT_EQ(GetTestResultFile(), (sk::test::TestFolder() / kResultFile).string());
  EXPECT_EQ(sk::test::ReadFileBytes(kResultFile), text);
  ASSERT_EQ(Popups().size(), 1u);
  // The operator test asks its question in a confirmation, the only popup of the run.
  EXPECT_EQ(Popups()[0].title, "Operator confiramtion requeired");
  EXPECT_EQ(Popups()[0].message, "Is the Lamp on?");
}

TEST_F(WholeRun, ButtonsTabTimerAndPresencePollFollowTheRun) {
  Load(ConfigText(kBench));
  controller.Script(0x20, {Result(12)});
  controller.Script(0x1A, {Result(1)});
  Press(kStartButton, HandleStartZorvikButton);
  EXPECT_EQ(Dimmed(kStartButton), 1);
  EXPECT_EQ(Dimmed(kLoadButton), 1);
  EXPECT_EQ(Dimmed(kStopButton), 0);
  EXPECT_EQ(Colour(), ui::VAL_WHITE);
  // The tab's timer control is what drives the run, and Start enables it.
  EXPECT_EQ(WindowTestBed::Attribute(Win().zorvik_production_test_handleG, kTimerControl, ui::ATTR_ENABLED),
            1);
  // While the run waits for the serial number, the presence poll is still enabled, because the
  // serial number comes from it.
  TickUntil(PT_WAIT_SERIAL);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1) << "the poll reads the serial number";
  TickUntil(PT_START);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 0) << "from the serial number on, only the test talks";
  // The take-over pause: the test mode goes out 0.5 s after the serial number, never sooner.
  Tick();
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(GetProdTestState(), PT_START);
  Tick();
  // The fifth tick of 100 ms after PT_START was reached moves the run on to sending the test mode.
  EXPECT_EQ(GetProdTestState(), PT_SEND_TEST);
  TickUntil(PT_IDLE);
  // At the end, the presence poll is enabled again and the tab's timer control is disabled.
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().zorvik_production_test_handleG, kTimerControl, ui::ATTR_ENABLED),
            0);
  EXPECT_EQ(Dimmed(kStartButton), 0);
  EXPECT_EQ(Dimmed(kLoadButton), 0);
  EXPECT_EQ(Dimmed(kStopButton), 1);
}

// With abort on error off, every test is judged. Values equal to the bounds 10 and 20 pass, 9 and
// 21 fail. A switch passes on 1 and fails on 0. Error code 0xF1 is logged as a missing IO under
// test.
TEST_F(WholeRun, AllValuesAreJudgedWhenAbortOnErrorIsOff) {
  Load(ConfigText({{"At min", 1, PROD_TEST_VALUE, 10, 20},
                   {"At max", 2, PROD_TEST_VALUE, 10, 20},
                   {"Below", 3, PROD_TEST_VALUE, 10, 20},
                   {"Above", 4, PROD_TEST_VALUE, 10, 20},
                   {"Passes", 5},
                   {"Fails", 6},
                   {"No IO", 7}},
                  "Abort on error = False\n"));
  controller.Script(1, {Result(10)});
  controller.Script(2, {Result(20)});
  controller.Script(3, {Result(9)});
  controller.Script(4, {Result(21)});
  controller.Script(5, {Result(1)});
  controller.Script(6, {Result(0)});
  controller.Script(7, {Error(0xF1)});
  Run();
  for (const auto &line :
       {Padded("At min", "OK: 10"), Padded("At max", "OK: 20"), Padded("Below", "Failed: 9"),
        Padded("Above", "Failed: 21"), Padded("Passes", "OK"), Padded("Fails", "Failed"),
        Padded("No IO", "      Error: IO under test not available")}) {
    EXPECT_TRUE(HasLine(line)) << line;
  }
  // One failure anywhere makes the whole run fail, and the log box turns red.
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
  EXPECT_EQ(Colour(), ui::VAL_RED);
}

TEST_F(WholeRun, AbortOnErrorEndsTheRunAtTheFirstFailure) {
  // With abort on error on, the failure of the first test ends the run before the second test is
  // started.
  Load(ConfigText({{"First", 1}, {"Second", 2}}, "Abort on error = True\n"));
  controller.Script(1, {Result(0)});
  controller.Script(2, {Result(1)});
  Run();
  EXPECT_TRUE(HasLine(Padded("First", "Failed")));
  EXPECT_FALSE(HasLine("Second"));
  // No start frame (0xF5 with sub-command 0x01) carries the second test's code 2.
  for (const auto &[command, data] : Requests()) {
    EXPECT_FALSE(command == 0xF5 && data[0] == 0x01 && data[1] == 2) << "the second test never starts";
  }
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
}

TEST_F(WholeRun, NotStartedAddsALinePerEvaluation) {
  Load(ConfigText({{"Slow", 1}}));
  // Each "not started" answer adds its own line. The fourth answer is the result.
  controller.Script(1, {NotStarted(), NotStarted(), NotStarted(), Result(1)});
  Run();
  const auto lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "       Test requested, but not started yet"), 3);
  EXPECT_TRUE(HasLine(Padded("Slow", "OK")));
  EXPECT_EQ(lines.back(), "\n\nTest passed");
}

TEST_F(WholeRun, SilentTestEndsByItsTimeout) {
  struct Case {
    const char *what;
    std::time_t start;
    int timeout;
    int most; // ticks from the test's start to its time-out, at the most
  };
  // The silent test must end by its time-out, at least 5 and at most `most` ticks after the query
  // began. The second case starts near the end of a day, so the time-out has to span midnight.
  const Case cases[] = {
      {"two seconds", 1709802301, 2, 25},
      // The seconds of the day start again from 0 at midnight.
      {"over midnight", 1709855998, 100, 40},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh run with the clocks installed again, an empty frame record and an
    // empty results folder.
    run.emplace(); // each case a run of its own
    SetProdTestClock({[this] { return LocalNow(); }, [this] { return ms.load(); }});
    start = c.start;
    ms = 0;
    fake::ClearSent();
    fs::remove_all("results");
    fs::create_directory("results");
    Load(ConfigText({{"Silent", 9}}, "Timeout = " + std::to_string(c.timeout) + "\n"));
    Press(kStartButton, HandleStartZorvikButton);
    TickUntil(PT_QUERY);
    int ticks = 0;
    while (GetProdTestState() != PT_IDLE && ticks < 200) {
      Tick();
      ++ticks;
    }
    EXPECT_LE(ticks, c.most) << c.what;
    EXPECT_GE(ticks, 5) << c.what;
    EXPECT_TRUE(HasLine("Silent      Error: Test Timeout")) << c.what;
    EXPECT_EQ(Lines().back(), "\n\nTest failed") << c.what;
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    // The stop frame for test 9 is the second-to-last request, because the finishing stop comes
    // last.
    const std::vector<uint8_t> stop = {0x10, 9, 0, 0};
    EXPECT_EQ(requests[requests.size() - 2].second, stop) << c.what << ": the test is stopped";
  }
}

TEST_F(WholeRun, NoSerialNumberEndsTheRunWithoutResultFile) {
  for (const bool withTests : {true, false}) {
    // Serial number 0 is set again on every pass, so the run never receives a valid serial number.
    ui::SetCtrlVal(Win().handle, 37, 0u);
    Load(ConfigText(withTests ? kBench : std::vector<TestDef>{}));
    popups.clear(); // a set without tests is taken with a warning
    Press(kStartButton, HandleStartZorvikButton);
    TickUntil(PT_WAIT_SERIAL);
    // The run waits 100 ticks for the serial number. The error comes on the 101st.
    for (int i = 0; i < 100; ++i) {
      Tick();
    }
    EXPECT_EQ(GetProdTestState(), PT_WAIT_SERIAL) << "100 ticks of waiting";
    EXPECT_TRUE(Popups().empty());
    Tick();
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].title, "Error");
    EXPECT_EQ(Popups()[0].message, "\nTimeout. \nNo valid serial number received!\n");
    TickUntil(PT_IDLE);
    EXPECT_EQ(Lines().back(), "\n\nTest failed") << withTests;
    // The run fails before the result file is created, with or without tests.
    EXPECT_TRUE(fs::is_empty("results")) << "no result file";
    EXPECT_EQ(WindowTestBed::TimerEnabled(), 1);
  }
}

TEST_F(WholeRun, AbortsBeforeTheTests) {
  std::vector<TestDef> tooMany;
  // 151 tests with codes 0 to 150, one more than the limit.
  for (int i = 0; i < 151; ++i) {
    tooMany.push_back({"T" + std::to_string(i), static_cast<uint8_t>(i)});
  }
  struct Case {
    const char *what;
    std::vector<TestDef> tests;
    unsigned doorCycles;
    std::string line;
  };
  const Case cases[] = {
      {"door cycles", kBench, 5, "\n\nError: Door Cycle Counter is not 0"},
      {"151 tests", tooMany, 0, "\n\nError: Too many tests defined. Max number is 150"},
  };
  for (const Case &c : cases) {
    fake::ClearSent();
    // Any door-cycle count other than 0 stops the run before the tests.
    ui::SetCtrlVal(Win().handle, 38, c.doorCycles);
    Load(ConfigText(c.tests));
    Run();
    const auto lines = Lines();
    // The three opening header lines, the error line and the verdict.
    ASSERT_EQ(lines.size(), 5u) << c.what;
    EXPECT_EQ(lines[3], c.line) << c.what;
    EXPECT_EQ(lines[4], "\n\nTest failed") << c.what;
    // Neither the preparation frames nor any test frame is sent, only the finishing stop.
    ASSERT_EQ(Requests().size(), 1u) << c.what << ": no preparation, only the finishing stop";
    EXPECT_EQ(Requests()[0].first, 0xF5);
    EXPECT_TRUE(fs::is_empty("results"));
  }
}

// 150 tests are allowed and all of them run.
TEST_F(WholeRun, ExactlyThe150TestsLimitRuns) {
  std::vector<TestDef> tests;
  for (int i = 0; i < 150; ++i) {
    tests.push_back({"T" + std::to_string(i), static_cast<uint8_t>(i)});
    controller.Script(static_cast<uint8_t>(i), {Result(1)});
  }
  Load(ConfigText(tests));
  Run();
  EXPECT_TRUE(HasLine(Padded("T149", "OK")));
  EXPECT_EQ(Lines().back(), "\n\nTest passed");
}

TEST_F(WholeRun, AnEarlierResultFileIsNeverOverwritten) {
  // A result file with the name this run would use already exists.
  fs::create_directories("results/123456_testresults");
  sk::test::WriteFileBytes(kResultFile, "\nan earlier run");
  Load(ConfigText(kBench));
  Run();
  EXPECT_TRUE(HasLine("\nCan't create logfiles!"));
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
  // The earlier file keeps its content, and the run fails with a line in the log box instead.
  EXPECT_EQ(sk::test::ReadFileBytes(kResultFile), "\nan earlier run");
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1);
}

TEST_F(WholeRun, AResultFileThatCannotBeWrittenIsReported) {
  Load(ConfigText({{"Silent", 9}}));
  Press(kStartButton, HandleStartZorvikButton);
  TickUntil(PT_QUERY);
  // The file made at the serial number is taken away; the finish must not make a new one silently.
  fs::remove(kResultFile);
  Press(kStopButton, HandleStopZorvikButton);
  Tick();
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].title, "Error");
  EXPECT_EQ(Popups()[0].message,
            "\nCan't write logfile!\n\n" + (sk::test::TestFolder() / kResultFile).string());
  // The missing file is reported in a popup and is not created again.
  EXPECT_FALSE(fs::exists(kResultFile));
  // Whatever the write attempt made is removed, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty("results/123456_testresults")) << "no temporary file is left";
}

TEST_F(WholeRun, StopFinishesAtTheNextTickAndFails) {
  Load(ConfigText({{"Silent", 9}}));
  Press(kStartButton, HandleStartZorvikButton);
  // Once the test has started, the presence poll is off.
  TickUntil(PT_EVALUATE);
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 0);
  Press(kStopButton, HandleStopZorvikButton);
  // Stop moves the run straight to PT_FINISH. The next tick writes the verdict and ends the run.
  EXPECT_EQ(GetProdTestState(), PT_FINISH);
  Tick();
  EXPECT_EQ(GetProdTestState(), PT_IDLE);
  const auto lines = Lines();
  EXPECT_EQ(lines[lines.size() - 2], "\nTest stopped by operator");
  EXPECT_EQ(lines.back(), "\n\nTest failed");
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1) << "the presence poll runs again";
  // The result file begins with the log's title line, preceded by a newline.
  EXPECT_EQ(sk::test::ReadFileBytes(kResultFile).substr(0, 31), "\nZorvik Production Test Logfile");
}

TEST_F(WholeRun, ASetWithoutAnyTestNeverPassesAndLoadSaysWhy) {
  // A set without tests is accepted with a warning, and its run fails.
  Load(ConfigText({}), "empty.ini");
  ASSERT_EQ(Popups().size(), 1u);
  EXPECT_EQ(Popups()[0].title, "Warning");
  EXPECT_EQ(Popups()[0].message,
            "No test defined: a run of this configuration cannot pass.\n\n\"Tasks\" names no test.");
  EXPECT_EQ(Dimmed(kStartButton), 0) << "the set is taken";
  Run();
  EXPECT_TRUE(HasLine("\n\nError: No test defined"));
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
  EXPECT_EQ(Colour(), ui::VAL_RED);
  EXPECT_EQ(sk::test::ReadFileBytes(kResultFile).substr(0, 31), "\nZorvik Production Test Logfile");
}

TEST_F(WholeRun, StopBeforeTheTestsFailsEvenWithoutTests) {
  // Without a serial number the run stays in PT_WAIT_SERIAL until the test presses Stop.
  ui::SetCtrlVal(Win().handle, 37, 0u);
  Load(ConfigText({}));
  Press(kStartButton, HandleStartZorvikButton);
  TickUntil(PT_WAIT_SERIAL);
  Press(kStopButton, HandleStopZorvikButton);
  Tick();
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
  // Stop without a run does nothing.
  const auto before = Lines();
  Press(kStopButton, HandleStopZorvikButton);
  EXPECT_EQ(GetProdTestState(), PT_IDLE);
  EXPECT_EQ(Lines(), before);
}

TEST_F(WholeRun, OperatorAnswersAndATickDuringTheQuestion) {
  Load(ConfigText({{"Lamp", 1, PROD_TEST_OPERATOR}, {"Horn", 2, PROD_TEST_OPERATOR}}));
  // The Lamp question gets yes and the Horn question gets no.
  answers = {1, 0};
  // The timer control keeps ticking while the question is open.
  duringQuestion = [] {
    // Runs from inside the popup responder, so the tab's timer ticks while a question is still
    // open.
    HandleTimerProductionTest(Win().zorvik_production_test_handleG, kTimerControl, ui::EVENT_TIMER_TICK,
                              nullptr, 0, 0);
  };
  Run();
  ASSERT_EQ(Popups().size(), 2u) << "one question per test";
  EXPECT_EQ(Popups()[1].message, "Is the Horn on?");
  EXPECT_TRUE(HasLine(Padded("Lamp", "OK")));
  EXPECT_TRUE(HasLine(Padded("Horn", "Failed")));
  EXPECT_EQ(Lines().back(), "\n\nTest failed");
  EXPECT_EQ(WindowTestBed::SentOf(CtrCommand::GetProdTestResult), 0)
      << "the operator judges, not the controller";
}

TEST_F(WholeRun, FramesWaitForTheSendSlotInsteadOfReplacingEachOther) {
  Load(ConfigText({}));
  // The fake stops granting the send slot on its own, and the link gives up the slot it holds.
  // From here, a frame can go out only when GrantSlot is called.
  fake::SetGrantAfterSend(false);
  bed.link.loop.Run([] { Link().Slot().ForgoGrant(); });
  Press(kStartButton, HandleStartZorvikButton);
  TickUntil(PT_WAIT_SERIAL);
  EXPECT_TRUE(fake::Sent().empty()) << "no slot yet";
  // Each granted slot lets one waiting frame out. The first two frames must be the parameter write
  // and the password, in that order, not one replacing the other.
  for (int i = 0; i < 3; ++i) {
    fake::GrantSlot();
    bed.link.loop.Drain();
    Tick();
  }
  ASSERT_GE(fake::Sent().size(), 2u);
  EXPECT_EQ(fake::Sent()[0].cmd, CtrCommand::WritePara);
  EXPECT_EQ(fake::Sent()[1].cmd, CtrCommand::SetPassword);
  // Restores the fake's global default for the tests that follow.
  fake::SetGrantAfterSend(true);
}

// The presence poll shows the controller's door cycles and serial number on the main window; the run
// reads them from there and keeps the poll away from the bus until it ends.
TEST_F(WholeRun, TakesTheSerialNumberFromThePresencePollAndSilencesIt) {
  // The main window starts with no serial number and 99 door cycles, so the run can pass only on
  // values the poll has read from the simulated controller.
  ui::SetCtrlVal(Win().handle, 37, 0u);
  ui::SetCtrlVal(Win().handle, 38, 99u);
  // The poll is disabled so the bed's Tick drives it by hand, with the production-test tab as the
  // active tab.
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 0.0);
  ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, Win().zorvik_production_test_handleG);
  bed.Tick(); // door cycles
  bed.Tick(); // serial number
  bed.Tick(); // password level
  // Re-armed as in the fixture: enabled, with an interval too long to tick on its own.
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_INTERVAL, 3600.0);
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1.0);

  Load(ConfigText({{"Relay", 1}}));
  controller.Script(1, {Result(1)});
  Press(kStartButton, HandleStartZorvikButton);
  size_t pollFramesDuringTests = 0;
  // Every tenth tick of 100 ms, and only while the run leaves the poll enabled, the poll ticks
  // once, as it would once a second.
  for (int tick = 0; tick < 1000 && GetProdTestState() != PT_IDLE; ++tick) {
    // The poll's timer ticks once a second while it is enabled.
    if (tick % 10 == 0 && WindowTestBed::TimerEnabled() == 1) {
      const size_t before = fake::Sent().size();
      bed.Tick();
      // This relies on every state from PT_START on comparing greater or equal. Poll frames sent
      // in those states are counted and must stay at zero.
      if (GetProdTestState() >= PT_START) {
        pollFramesDuringTests += fake::Sent().size() - before;
      }
    }
    Tick();
  }
  EXPECT_EQ(pollFramesDuringTests, 0u);
  // The serial number shown and used in the result path is the one the poll read from the
  // simulated controller.
  EXPECT_TRUE(HasLine("Serial Number: 20240815"));
  EXPECT_TRUE(fs::exists("results/20240815_testresults/20240815_20240307_090501_logfile.txt"));
  EXPECT_EQ(Lines().back(), "\n\nTest passed");
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 1);
}

TEST_F(WholeRun, APresencePollThatWasOffStaysOff) {
  // A poll that was off before the run is not turned on by it.
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 0.0);
  Load(ConfigText({{"Relay", 1}}));
  controller.Script(1, {Result(1)});
  Run();
  EXPECT_EQ(Lines().back(), "\n\nTest passed");
  EXPECT_EQ(WindowTestBed::TimerEnabled(), 0) << "the run turns on only what it turned off";
}

TEST_F(WholeRun, ASetWithoutVersionRunsTheEarlierTestsUnderItsOwnHeader) {
  Load(ConfigText({{"Relay", 1}}), "first.ini");
  // The second set has no header and no Tasks section. It loads without a popup, and its run logs
  // its own file name with an empty version and comment, then runs the Relay test of the first
  // set.
  Load("[Test Settings]\nLogfile location = " + (sk::test::TestFolder() / "results").string() + "\n",
       "second.ini");
  EXPECT_TRUE(Popups().empty());
  controller.Script(1, {Result(1)});
  Run();
  EXPECT_TRUE(HasLine(" second.ini"));
  EXPECT_TRUE(HasLine(" Version: "));
  EXPECT_TRUE(HasLine(" Comment: "));
  EXPECT_TRUE(HasLine(Padded("Relay", "OK")));
  EXPECT_EQ(Lines().back(), "\n\nTest passed");
}

TEST_F(WholeRun, LoadDuringARunIsIgnored) {
  Load(ConfigText({{"Silent", 9}, {"Second", 10}}), "running.ini");
  Press(kStartButton, HandleStartZorvikButton);
  TickUntil(PT_EVALUATE);
  // Load is ignored while a run is going: the set in use keeps its name and both of its tests.
  Load(ConfigText({}), "other.ini");
  EXPECT_EQ(GetProdTestConfig().fileName, "running.ini");
  EXPECT_EQ(GetProdTestConfig().tests.size(), 2u);
  Tick();
  Tick();
  // The run keeps waiting for the silent test's result.
  EXPECT_EQ(GetProdTestState(), PT_EVALUATE) << "the test still waits for its result";
}

TEST_F(WholeRun, PasswordComesFromTheConfiguration) {
  // The configured password goes out as its two characters in the second frame, the same place
  // where the default "00" is sent.
  Load(ConfigText({}, "Password = 7B\n"));
  Run();
  ASSERT_GE(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1], (std::pair<uint8_t, std::vector<uint8_t>>{0x15, {'7', 'B'}}));
}

} // namespace
