/*
 * Builds a main-window environment for tests. WindowPanels loads the window's panels and tab
 * panels from a copy of the resource file, creates the window locks and a disabled presence-poll
 * timer, and on destruction joins the link threads and resets the injected hooks. WindowTestBed is
 * built on top of it. It injects the tick clock, the port connector, the refresh sender and the
 * popup responder, so a test drives timer ticks by hand and scripts dialog answers. `panels` is
 * its first member, so it is constructed before the bed's other members and destroyed after them.
 */
#pragma once
// The window's panels from the real MainGUI.uir (no display needed: the control model answers), the
// window's views installed, and a simulated controller behind the fake bus library on port 0. The
// test thread plays the timer thread; the fake's loop thread plays the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/para_list.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/link_supervision_state.h"
#include "shell/gui/para_table.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_file_view.h"
#include "shell/gui/window_hooks.h"
#include "shell/gui/window_views.h"
#include "sim/controller/sim_controller.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"

namespace testbed {

// Loads the panels before anything can report to them.
struct WindowPanels {
  WindowPanels() {
    // The panels are loaded from the working directory by kMainGuiFile. Overwriting means a copy
    // left by an earlier run is replaced, not reused.
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                               std::filesystem::copy_options::overwrite_existing);
    // Empties the global application and pool lists, so every bed starts from empty lists whatever
    // an earlier test left in them.
    FreeList(Lists().appListG);
    FreeList(Lists().poolListG);
    RegisterWindowCallbacks(nullptr);
    // The main panel is loaded first because every other panel, and the tab control, is created as
    // a child of its handle.
    Win().handle = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
    Win().paralistedit_handleG = ui::LoadPanel(Win().handle, kMainGuiFile, PANEL_PARALIST_EDIT);
    Win().info_handleG = ui::LoadPanel(Win().handle, kMainGuiFile, PANEL_INFO);
    EXPECT_TRUE(NewWindowLocks());
    // Made disabled: the test calls the tick itself.
    Win().AsyncTimerS = ui::NewAsyncTimer(1.0, -1, 0, HandleTimer, nullptr);
    Win().tabCtrlG = ui::EasyTab_ConvertFromCanvas(Win().handle, 23);
    // EasyTab_LoadPanels writes each tab panel's handle through these pointers. The handles are
    // then copied into the window state below.
    int adjustor = 0, door = 0, timeSwitch = 0, logConv = 0, prodTest = 0;
    EXPECT_EQ(ui::EasyTab_LoadPanels(Win().handle, Win().tabCtrlG, kMainGuiFile,
                                     {{PANEL_ADJUSTOR, &adjustor},
                                      {PANEL_DOORCONTROL, &door},
                                      {PANEL_TIMESWITCH, &timeSwitch},
                                      {PANEL_LOGCONV, &logConv},
                                      {PANEL_PRODTEST, &prodTest}}),
              ui::UI_OK);
    Win().adjustor_handleG = adjustor;
    Win().doorcontrol_handleG = door;
    Win().timeswitch_handleG = timeSwitch;
    Win().log_conv_handleG = logConv;
    Win().zorvik_production_test_handleG = prodTest;
  }
  ~WindowPanels() {
    // Link threads are joined before the timer and the locks are discarded, so no thread still
    // running can touch them.
    JoinLinkThreads();
    ui::DiscardAsyncTimer(Win().AsyncTimerS);
    DiscardWindowLocks();
    // Every hook is reset to empty because the installed lambdas capture a bed that is being
    // destroyed. A later test would otherwise call into freed memory.
    SetWindowHooks({});
    SetTickSource({});
    SetPortConnector({});
    SetRefreshSender({});
    ui::SetPopupResponder(nullptr);
  }
  // The bed's own, current while it lives.
  ui::UserInterfaceRun userInterface;
  WindowState window;
  LinkSupervision linkSupervision;
};

class WindowTestBed {
public:
  // Marks the program as running with its user interface and puts the bed's file view in place
  // before any callback can ask for it.
  explicit WindowTestBed(sim::Responder *controller) : link(controller) {
    Main().gui = 1;
    SetFileView(&fileView);
    Settings().slParaTimeoutG = 1000; // the configured reply time-out
    // The tick is read atomically because the loop thread may read it while the test thread
    // advances it in Tick().
    SetTickSource([this] { return tick.load(); });
    // Bus events for a port are registered against the fake loop's handle, so controller replies
    // arrive there as loop messages and are handled on the thread that plays the user interface.
    SetPortConnector(
        [this](int32_t id) { return KVB_connectEvent(id, link.loop.Handle(), fake::UiLoop::kMessage); });
    // Refreshes are run on the loop thread rather than the caller's, as the real connect-event
    // callback would be.
    SetRefreshSender([this](uint32_t code, uint32_t parameter) {
      link.loop.Run([&] { KVBConnectEventFunction(code, parameter); });
    });
    // Each message is stored under the mutex because popups can be raised on the loop thread while
    // the test reads them. Confirmations get 1 or 0 from `confirm`. A file dialog answers with
    // `file`, and an empty path reports that no file was selected.
    ui::SetPopupResponder([this](const ui::PopupRequest &request) {
      std::lock_guard lock(mutex);
      popups.push_back(request.message);
      ui::PopupAnswer answer;
      answer.result = confirm ? 1 : 0;
      if (request.kind == ui::PopupRequest::Kind::FileSelect) {
        answer.path = file;
        answer.result = file.empty() ? ui::VAL_NO_FILE_SELECTED : ui::VAL_NEW_FILE_SELECTED;
      }
      return answer;
    });
  }

  // Link threads are joined before `link` and `fileView` are destroyed, and the file view is unset
  // so nothing keeps a pointer to it.
  ~WindowTestBed() {
    JoinLinkThreads();
    SetFileView(nullptr);
  }
  WindowTestBed(const WindowTestBed &) = delete;
  WindowTestBed &operator=(const WindowTestBed &) = delete;

  // One tick of the timer, 1 s after the last one.
  void Tick() {
    // Advances the injected clock by 1000 ms per call. From its start value of 1000, the first
    // Tick makes the handler see 2000.
    tick += 1000;
    // The timer was created disabled, so the handler is called directly. Drain then runs every
    // reply it caused before Tick returns.
    HandleTimer(Win().AsyncTimerS, ui::EVENT_TIMER_TICK, nullptr, 0, 0);
    link.loop.Drain();
  }

  // Returns a copy taken under the lock, so the caller can iterate while the loop thread keeps
  // adding.
  std::vector<std::string> Popups() {
    std::lock_guard lock(mutex);
    return popups;
  }

  // Counts every frame with this command sent since the fake's record was last cleared.
  static int SentOf(uint8_t command) {
    int n = 0;
    for (const auto &frame : fake::Sent()) {
      n += frame.cmd == command ? 1 : 0;
    }
    return n;
  }

  static int Attribute(int panel, int control, int attribute) {
    // The value stays -1 if the attribute could not be read.
    int value = -1;
    ui::GetCtrlAttribute(panel, control, attribute, value);
    return value;
  }

  static double TimerInterval() {
    double value = 0;
    ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_INTERVAL, &value);
    return value;
  }

  static double TimerEnabled() {
    // Returns the enabled attribute as 1 or 0, or -1 when it could not be read.
    double value = -1;
    ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, &value);
    return value;
  }

  WindowPanels panels;
  InstalledWindowViews views;
  WindowFileView fileView;
  fake::LinkTestBed link;
  // Starts the clock at 1000 ms and changes it only in Tick().
  std::atomic<uint32_t> tick{1000};
  std::atomic<bool> confirm{true};
  // Returned by every file-select dialog.
  std::string file; // what the file dialog answers; empty cancels
  std::mutex mutex;
  std::vector<std::string> popups;
};

} // namespace testbed
