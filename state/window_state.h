#pragma once
// What window start-up creates and every window module reads, the time-switch and log-conversion tabs
// included: panel handles, the tab control, the link-supervision timer and the
// parameter-set flags of the parametrisation tab. Plain values, so those tabs need not depend on the shell.
#include <atomic>
#include <cstdint>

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

extern std::atomic<int> handle;                         // main window
extern std::atomic<int> adjustor_handleG;               // parametrisation tab
extern std::atomic<int> doorcontrol_handleG;            // door-control tab
extern std::atomic<int> timeswitch_handleG;             // time-switch tab
extern std::atomic<int> info_handleG;                   // info box
extern std::atomic<int> log_conv_handleG;               // log-conversion tab
extern std::atomic<int> zorvik_production_test_handleG; // production-test tab
extern std::atomic<int> paralistedit_handleG;           // parameter-list editor
extern std::atomic<int> tabCtrlG;                       // the tab control made of main control 23
extern std::atomic<int> AsyncTimerS;                    // the link supervision's timer

// The parameter set held by the window: held, changed since saved, new for the table.
extern std::atomic<int32_t> pcok;
extern std::atomic<int32_t> needtosave;
extern std::atomic<int32_t> new_pc_data;

// The controller's serial number as the timer's poll last read it (or as last written).
extern std::atomic<uint32_t> ulSerNumG;

// Start values (tests).
void ResetWindowState();
