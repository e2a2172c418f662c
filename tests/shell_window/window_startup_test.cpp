// Window start-up and quit, offscreen, with the real MainGUI.uir.
#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <functional>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/settings_file.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_startup.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"

namespace {

// Stands in for the tab while the test writes a parameter file with tab parts.
class FixedTab final : public ParaFileTabView {
public:
  // Fixed answers stand in for the tab's fields, so a file written through this view carries known
  // hardware, minimum and controller ids. The setters ignore what they are given.
  std::string HwText() override { return "HW-7"; }
  std::string MinText() override { return "2.1"; }
  std::vector<uint32_t> ControllerIds() override { return {12345, 67890}; }
  void SetHwText(const std::optional<std::string> &) override {}
  void SetMinText(const std::optional<std::string> &) override {}
  void SetControllerIds(const std::vector<uint32_t> &) override {}
};

class WindowStartup : public ::testing::Test {
protected:
  // The argument count and vector are static so their storage lives as long as the interface
  // object built from them. One interface serves the whole suite and is deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_shell_window";
    static char *argv[] = {name, nullptr};
    sWindow = new ui::QtUserInterface(argc, argv);
  }
  static void TearDownTestSuite() {
    delete sWindow;
    sWindow = nullptr;
  }
  // Each test starts from a fresh resource copy and an empty parameter list, with all three
  // optional tabs switched on and no shutdown counted. Tests that want fewer tabs switch them off
  // after this.
  void SetUp() override {
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                               std::filesystem::copy_options::overwrite_existing);
    ClearParaList();
    EnableTS(1);
    EnableLC(1);
    EnableProdTest(1);
    shutdowns = 0;
  }
  // The responder lambdas capture a test's locals by reference, so the responder is cleared before
  // those locals go out of scope.
  void TearDown() override { ui::SetPopupResponder(nullptr); }

  // Runs the window; `inside` runs once the loop is going, then the test presses Quit.
  int Run(WindowStartArgs args, const std::function<void()> &inside) {
    // Counts the library shutdown instead of performing it, so a test can check that quitting
    // calls it exactly once.
    args.shutdownLibrary = [this] { ++shutdowns; };
    // The zero-delay timer fires only once RunWindowMode has entered its event loop. Capturing by
    // reference holds because RunWindowMode does not return until that loop ends, and the quit
    // commit on control 5 is what ends it.
    QTimer::singleShot(0, [&] {
      inside();
      HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
    });
    return RunWindowMode(args);
  }

  static std::vector<std::string> TabTitles() {
    std::vector<std::string> titles;
    for (const int page : ui::EasyTab_Pages(Win().handle, Win().tabCtrlG)) {
      titles.push_back(ui::DescriptionOf(page)->title);
    }
    return titles;
  }

  static ui::QtUserInterface *sWindow;
  int shutdowns = 0;
};
ui::QtUserInterface *WindowStartup::sWindow = nullptr;

// Reads everything from inside the running loop: the version text of control 24, the dimmed state
// of control 3 and the timer's enabled flag. After quit it checks the exit code, the shutdown
// count and the settings file.
TEST_F(WindowStartup, AllTabsWhenSwitchedOnAndQuitInOrder) {
  std::vector<std::string> titles;
  std::string version;
  int portDimmed = -1;
  bool timerMade = false;
  const int code = Run({}, [&] {
    titles = TabTitles();
    ui::GetCtrlVal(Win().handle, 24, version);
    ui::GetCtrlAttribute(Win().handle, 3, ui::ATTR_DIMMED, portDimmed);
    double enabled = 0;
    timerMade = ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, &enabled) == 0 &&
                enabled == 1.0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Parametrisation", "Door control", "Time switch",
                                              "Log conversion", "Production test"}));
  EXPECT_EQ(version, "v1.29");
  EXPECT_EQ(portDimmed, 0);
  EXPECT_TRUE(timerMade) << "the timer is enabled as the last step before the loop";
  EXPECT_EQ(shutdowns, 1) << "the bus library's event handling ends at quit";
  EXPECT_TRUE(std::filesystem::exists(ConfigWritePath()))
      << "quit writes the settings (none was read: into the user's folder)";
  // Once the timer is discarded, setting an attribute on its old id returns nonzero.
  EXPECT_NE(ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1), 0)
      << "the timer is discarded";
}

// With the optional tabs off only the two fixed tabs remain. The removed pages differ: the
// time-switch panel keeps its panel number, while the log-conversion handle no longer resolves and
// gives a negative number.
TEST_F(WindowStartup, TwoTabsWhenTheOptionalTabsAreSwitchedOff) {
  EnableTS(0);
  EnableLC(0);
  EnableProdTest(0);
  std::vector<std::string> titles;
  int timeSwitchPanel = 0;
  int logConvNumber = 0;
  ASSERT_EQ(Run({},
                [&] {
                  titles = TabTitles();
                  timeSwitchPanel = ui::PanelNumber(Win().timeswitch_handleG);
                  logConvNumber = ui::PanelNumber(Win().log_conv_handleG);
                }),
            0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Parametrisation", "Door control"}));
  EXPECT_EQ(timeSwitchPanel, PANEL_TIMESWITCH) << "a removed time-switch tab stays loaded";
  EXPECT_LT(logConvNumber, 0) << "a removed log-conversion tab is discarded";
}

// RunWindowMode is called directly rather than through Run, because start-up fails before any loop
// runs and no quit can be pressed. The main handle stays 0, and the only popup is the reader's.
TEST_F(WindowStartup, UnreadableParameterFileEndsWith30BeforeAnyPanel) {
  std::vector<std::string> shown;
  ui::SetPopupResponder([&](const ui::PopupRequest &request) {
    shown.push_back(request.message);
    return ui::PopupAnswer{};
  });
  WindowStartArgs args;
  args.parameterFile = "missing.xml";
  EXPECT_EQ(RunWindowMode(args), 30);
  EXPECT_EQ(Win().handle.load(), 0);
  ASSERT_EQ(shown.size(), 1u) << "the reader reports the failure in a popup";
  EXPECT_NE(shown[0].find("cannot be opened"), std::string::npos) << shown[0];
}

// Removing the copy alone is not enough, since the resource lookup also searches beside the
// executable; the test skips when a copy is found there. The stderr message must begin with the
// fixed prefix and end with the list of searched folders, the current directory last.
TEST_F(WindowStartup, MissingResourceEndsWith2) {
  std::filesystem::remove("MainGUI.uir");
  if (!ui::FindResourceFile("MainGUI.uir").empty()) {
    GTEST_SKIP() << "a MainGUI.uir lies beside the test executable";
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunWindowMode({}), 2);
  // Not in silence: where it was looked for.
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("Servicekit: cannot find MainGUI.uir (looked in: ", 0), 0u) << said;
  EXPECT_NE(said.find("/share/servicekit, " + std::filesystem::current_path().string() + ")"),
            std::string::npos)
      << said;
}

// The file is written with FixedTab in place, then the view is removed and the list cleared.
// Whatever the panel shows at start-up can therefore only come from set.xml. Example: code 0x0927
// becomes row 2 labelled "P.927", and cell {1, 2} of table 16 holds the second controller id,
// 67890.
TEST_F(WindowStartup, FileFromTheCommandLineKeepsItsTabPartsAndHeaderFields) {
  FixedTab tab;
  SetParaFileTabView(&tab);
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x0001, "15")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x0927, "4711")));
  ASSERT_EQ(WriteXML("set.xml"), 0);
  SetParaFileTabView(nullptr);
  ClearParaList();

  WindowStartArgs args;
  args.parameterFile = "set.xml";
  args.editor = "Field technician";
  std::string hw, min, id2, label2, editorField;
  int rows = 0, tableRows = 0;
  ASSERT_EQ(Run(args,
                [&] {
                  ui::GetNumTableRows(Win().adjustor_handleG, 6, tableRows);
                  ui::GetTableRowLabel(Win().adjustor_handleG, 6, 2, label2);
                  ui::GetCtrlVal(Win().adjustor_handleG, 11, editorField);
                  ui::GetCtrlVal(Win().adjustor_handleG, 12, hw);
                  ui::GetCtrlVal(Win().adjustor_handleG, 13, min);
                  ui::GetNumTableRows(Win().adjustor_handleG, 16, rows);
                  ui::Value cell;
                  ui::GetTableCellVal(Win().adjustor_handleG, 16, {1, 2}, cell);
                  id2 = ui::ValueAsText(cell);
                }),
            0);
  EXPECT_EQ(hw, "HW-7");
  EXPECT_EQ(min, "2.1");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(id2, "67890");
  EXPECT_EQ(GetCurrentParaCount(), 2);
  EXPECT_STREQ(Files().editor, "Field technician");
  EXPECT_EQ(Win().pcok.load(), 1);
  EXPECT_EQ(Win().new_pc_data.load(), 0) << "the start-up refresh took the set into the table";
  EXPECT_EQ(tableRows, 2);
  EXPECT_EQ(label2, "P.927");
  EXPECT_EQ(editorField, "Field technician");
}

// The first quit is answered 0 (No) and the program keeps running. The second quit, pressed by
// Run, gets 1 and ends the loop, so the responder is asked exactly twice.
TEST_F(WindowStartup, QuitWithUnsavedDataAsksAndNoKeepsRunning) {
  int asked = 0;
  ui::SetPopupResponder([&](const ui::PopupRequest &request) {
    ++asked;
    EXPECT_EQ(request.message, "You have unsaved data!\n\nDo you really want to quit?");
    return ui::PopupAnswer{asked == 1 ? 0 : 1, {}};
  });
  bool stillRunning = false;
  ASSERT_EQ(Run({},
                [&] {
                  Win().needtosave = 1;
                  HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0); // answered No
                  double enabled = 0;
                  stillRunning =
                      ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, &enabled) == 0 &&
                      enabled == 1.0;
                }),
            0);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(stillRunning) << "No keeps the program running with the timer unchanged";
}

// Selecting the time-switch page sets the time-switch flag to 1, and moving to the door-control
// page sets it back to 0.
TEST_F(WindowStartup, LeavingAndEnteringTheTimeSwitchTabSwitchesTimeSwitchMode) {
  ASSERT_EQ(Run({},
                [&] {
                  ui::UserChangedTab(Win().handle, Win().tabCtrlG, Win().timeswitch_handleG);
                  EXPECT_EQ(GetFlagTS(), 1);
                  ui::UserChangedTab(Win().handle, Win().tabCtrlG, Win().doorcontrol_handleG);
                  EXPECT_EQ(GetFlagTS(), 0);
                }),
            0);
}

} // namespace
