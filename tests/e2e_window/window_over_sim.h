#pragma once
// The window in this process with the real bus library, against kvb-sim's controller, which offers its
// pseudo-terminal as COM99. A test's script runs on the window's thread once the loop runs and ends by
// quitting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events/message_loop.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/para_list.h"
#include "protocol/settings_file.h"
#include "shell/core/startup.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_startup.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/serve_window.h"
#include "tests/common/test_support.h"
#include "tests/support/bus_wired_window.h"
#include "tests/support/main_window_controls.h"
#include "tests/support/simulated_controller.h"
#include "timeswitch/core/ts_transfer.h"

namespace windowsim {

using namespace std::chrono_literals;

inline const std::string kSim = std::string(SK_BINARY_DIR) + "/sim/kvb-sim";

inline const std::string &kControllerParameters = sk::test::kSimulatedParameters;

// Serves the window while waiting, on its own thread; false after the time-out.
inline bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 30s) {
  return sk::test::ServeWindowUntil(done, timeout);
}

using sk::test::Press;
using sk::test::RingIndexOf;

// The parameter table as "number=value" rows, top to bottom.
inline std::vector<std::string> TableRows() {
  std::vector<std::string> rows;
  int count = 0;
  ui::GetNumTableRows(Win().adjustor_handleG, 6, count);
  for (int row = 1; row <= count; ++row) {
    std::string label;
    ui::GetTableRowLabel(Win().adjustor_handleG, 6, row, label);
    ui::Value value;
    ui::GetTableCellVal(Win().adjustor_handleG, 6, {1, row}, value);
    rows.push_back(label + "=" + ui::ValueAsText(value));
  }
  return rows;
}

class WindowOverSim : public ::testing::Test {
protected:
  void SetUp() override {
    sk::test::WriteFileBytes("controller.xml", kControllerParameters);
    sim = sk::test::StartSimulatedController(kSim, "controller.xml");
    ASSERT_NE(sim, nullptr);
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { sim.reset(); }

  // Runs the window with the real bus library; the script runs on the window's thread once the loop
  // runs, and ends by quitting. Returns the window's exit code.
  int RunWindow(const std::function<void()> &script) {
    static int argc = 1;
    static char name[] = "test_e2e_window";
    static char *argv[] = {name, nullptr};
    ui::QtUserInterface window(argc, argv);
    sk::test::WireToTheBusLibrary(window);
    ui::SetPopupResponder([this](const ui::PopupRequest &request) {
      std::lock_guard lock(mutex);
      ui::PopupAnswer answer;
      answer.result = 1;
      if (request.kind == ui::PopupRequest::Kind::FileSelect) {
        answer.path = (std::filesystem::current_path() / chosenFile).string();
        answer.result = ui::VAL_NEW_FILE_SELECTED;
      } else if (request.kind == ui::PopupRequest::Kind::Message) {
        messages.push_back(request.message);
      }
      return answer;
    });
    QTimer::singleShot(0, [&] {
      script();
      // Quit is ignored while a transfer still ends on the timer thread (after it showed as ended).
      WaitUntil([] { return !QueuedTransferRunning(); }, 60s);
      HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
    });
    WindowStartArgs args;
    // A shut-down cannot fail.
    args.shutdownLibrary = [] { (void)KVB_startEventHandling(nullptr, 0); };
    const int code = RunWindowMode(args);
    sk::events::SetCurrentLoop(nullptr);
    ui::SetPopupResponder(nullptr);
    return code;
  }

  // Chooses COM99 in the port ring once it is there and waits for the controller's answer.
  static bool Connect() {
    int index = -1;
    if (!WaitUntil([&] { return (index = RingIndexOf("COM99")) > 0; }, 10s)) {
      return false;
    }
    ui::SetCtrlIndex(Win().handle, 3, index);
    Press(Win().handle, 3);
    // A version request that goes unanswered is asked again at a later tick.
    return WaitUntil([] {
      std::string version;
      ui::GetCtrlVal(Win().handle, 7, version);
      return Main().ctr_present == 1 && !version.empty();
    });
  }

  // What the window told the user, less a late connect's message: on a loaded machine, detecting the
  // silent line (three 300 ms windows) can outlast the window's 1200 ms connect wait, which then says
  // "Could not open port!" while the connection still comes. For a test that saw the controller answer.
  std::vector<std::string> MessagesBesideALateConnect() {
    std::lock_guard lock(mutex);
    std::vector<std::string> rest = messages;
    std::erase(rest, std::string("Could not open port!"));
    return rest;
  }

  void Choose(const std::string &file) {
    std::lock_guard lock(mutex);
    chosenFile = file;
  }

  std::unique_ptr<sk::test::BackgroundProcess> sim;
  std::mutex mutex;
  std::string chosenFile;
  std::vector<std::string> messages;
};

} // namespace windowsim
