// The time-switch tab in the running window (offscreen): its refresh at start-up, and a clock setting
// still running when the user quits.
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_startup.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

// Runs the window; `whileRunning` runs on the window's thread once the loop is up and then quits.
int RunWindow(const WindowStartArgs &args, const std::function<void()> &whileRunning) {
  // Static so that the count and the name array outlive the window object they are passed to.
  static int argc = 1;
  static char name[] = "test_timeswitch_gui";
  static char *argv[] = {name, nullptr};
  ui::QtUserInterface window(argc, argv);
  // Copies the panel file from the source tree into the working directory, replacing any copy left
  // there by an earlier run.
  std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                             std::filesystem::copy_options::overwrite_existing);
  EnableTS(1);
  // A zero delay queues the lambda until the loop started by RunWindowMode handles events.
  // `whileRunning` therefore sees a window that has started, and the quit button's commit ends the
  // loop right after it.
  QTimer::singleShot(0, [&] {
    whileRunning();
    HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
  });
  // Blocks until the window closes; its result is what each test expects to be 0.
  const int code = RunWindowMode(args);
  // Removes a responder set inside `whileRunning`, so a lambda that refers to a test's locals is
  // not left in place for later tests.
  ui::SetPopupResponder(nullptr);
  return code;
}

// Starts at -1 so that a failed attribute read counts as not dimmed.
bool Dimmed(int control) {
  int dimmed = -1;
  ui::GetCtrlAttribute(Win().timeswitch_handleG, control, ui::ATTR_DIMMED, dimmed);
  return dimmed == 1;
}

TEST(TsStartUp, AGivenHeaderFieldRefreshesTheTab) {
  // Each flag starts opposite to the value expected, so a check that never ran fails.
  bool readDimmed = false, writeDimmed = false, loadDimmed = true;
  WindowStartArgs args;
  args.editor = "someone";
  EXPECT_EQ(RunWindow(args,
                      [&] {
                        readDimmed = Dimmed(TS_READ_BUTTON);
                        writeDimmed = Dimmed(TS_WRITE_BUTTON);
                        loadDimmed = Dimmed(TS_LOAD_BUTTON);
                      }),
            0);
  EXPECT_TRUE(readDimmed) << "no controller";
  EXPECT_TRUE(writeDimmed) << "no program list";
  EXPECT_FALSE(loadDimmed);
}

// The clock button's commit starts a date-and-time setting from the fixed PC clock. With no port,
// that setting fails only after the quit. The popup hook counts each error message it is asked to
// show.
TEST(TsStartUp, QuitWaitsForARunningClockSettingAndShowsItsOutcome) {
  std::atomic<int> messages{0};
  SetPcClock([] { return PcClockTexts{"05-17-2013", "14:35:10"}; });
  EXPECT_EQ(RunWindow({},
                      [&] {
                        ui::SetPopupResponder([&](const ui::PopupRequest &request) {
                          if (request.message == "An error occured while writing to controller!") {
                            ++messages;
                          }
                          return ui::PopupAnswer{};
                        });
                        // No port: the setting fails after its reply time-out, after the quit.
                        ui::DispatchCtrlEvent(Win().timeswitch_handleG, TS_CLOCK_BUTTON, ui::EVENT_COMMIT, 0,
                                              0);
                      }),
            0);
  // Exactly one message: the quit waited for the setting to fail, and its outcome was shown once.
  EXPECT_EQ(messages.load(), 1);
}

} // namespace
