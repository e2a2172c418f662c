#pragma once
// What window start-up creates and every window module reads, the time-switch and log-conversion tabs
// included: panel handles, the tab control, the link-supervision timer and the parameter-set flags of
// the parametrisation tab. One per run (the program's, or a test's fresh one); plain values, so those
// tabs need not depend on the shell. Written by start-up before the timer runs, then read by the
// window's and the timer's threads, hence atomic.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/run/run_object.h"

// The panels of MainGUI.uir by number.
enum MainGuiPanel : int {
  PANEL_MAIN = 1,
  PANEL_ADJUSTOR = 2,
  PANEL_DOORCONTROL = 3,
  PANEL_TIMESWITCH = 4,
  PANEL_INFO = 5,
  PANEL_LOGCONV = 6,
  PANEL_PRODTEST = 7,
  PANEL_PARALIST_EDIT = 8,
};

inline constexpr const char *kMainGuiFile = "MainGUI.uir";
inline constexpr const char *kWindowTitle = "KVB Servicekit v1.29";
inline constexpr const char *kProgramVersionLabel = "v1.29";

class WindowState : public RunObject<WindowState> {
public:
  WindowState() = default;
  explicit WindowState(IdleTag tag) : RunObject(tag) {}

  std::atomic<int> handle{0};                         // main window
  std::atomic<int> adjustor_handleG{0};               // parametrisation tab
  std::atomic<int> doorcontrol_handleG{0};            // door-control tab
  std::atomic<int> timeswitch_handleG{0};             // time-switch tab
  std::atomic<int> info_handleG{0};                   // info box
  std::atomic<int> log_conv_handleG{0};               // log-conversion tab
  std::atomic<int> zorvik_production_test_handleG{0}; // production-test tab
  std::atomic<int> paralistedit_handleG{0};           // parameter-list editor
  std::atomic<int> tabCtrlG{0};                       // the tab control made of main control 23
  std::atomic<int> AsyncTimerS{0};                    // the link supervision's timer

  // The parameter set held by the window: held, changed since saved, new for the table.
  std::atomic<int32_t> pcok{0};
  std::atomic<int32_t> needtosave{0};
  std::atomic<int32_t> new_pc_data{0};

  // The controller's serial number as the timer's poll last read it (or as last written).
  std::atomic<uint32_t> ulSerNumG{0};
};
RUN_OBJECT_DECLARE(WindowState);

// The current run's window state.
inline WindowState &Win() {
  return WindowState::Current();
}

// A fresh window state for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<WindowState> OpenWindowState();
