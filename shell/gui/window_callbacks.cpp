#include "shell/gui/window_callbacks.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "logconv/gui/log_conv_tab.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/bus_api.h"
#include "protocol/settings_file.h"
#include "shell/gui/door_control.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/main_window.h"
#include "shell/gui/para_table.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/production_test_tab.h"
#include "shell/gui/serial_password.h"
#include "shell/gui/window_hooks.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/ts_actions.h"
#include "timeswitch/gui/ts_tab.h"
#include "timeswitch/gui/ts_visibility.h"

namespace {

std::function<void()> gShutdownLibrary;

// Controls of CAN settings have no function.
int NoEffect(int, int, int, void *, int, int) {
  return 0;
}

// A transfer that has shown its end (Quit undimmed) may still be returning on the timer thread: a
// Quit then waits for it rather than being dropped. False while a transfer still runs.
bool TransferReturned() {
  constexpr auto kLongestReturn = std::chrono::seconds(10);
  const auto giveUp = std::chrono::steady_clock::now() + kLongestReturn;
  while (QueuedTransferRunning() && Main().ctr_comm == 0 && std::chrono::steady_clock::now() < giveUp) {
    ui::ProcessSystemEvents(); // its last steps may wait for the window
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !QueuedTransferRunning();
}

} // namespace

void RegisterWindowCallbacks(std::function<void()> shutdownLibrary) {
  gShutdownLibrary = std::move(shutdownLibrary);
  for (const char *name : {"HandleSerCanSwitch", "HandleCanPort", "HandleCanBaudRing"}) {
    ui::RegisterCtrlCallback(name, NoEffect);
  }
  RegisterMainWindowCallbacks();
  RegisterParaTableCallbacks();
  RegisterLinkSupervisionCallbacks();
  RegisterParamTransferCallbacks();
  RegisterMonthCalendarCallbacks();
  RegisterTimeSwitchTab();
  WindowHooks hooks = GetWindowHooks();
  hooks.visibilityTS = HandleVisibilityTS;
  hooks.readTimeTable = ReadTimeTable;
  hooks.writeTimeTable = WriteTimeTable;
  SetWindowHooks(hooks);
  RegisterProductionTestCallbacks();
  RegisterDoorControlCallbacks();
  RegisterSerialPasswordCallbacks();
  ui::RegisterCtrlCallback("HandleQuitButton", HandleQuitButton);
  ui::RegisterCtrlCallback("HandleLeaveInfo", HandleLeaveInfo);
  ui::RegisterCtrlCallback("HandleHelpButton", HandleHelpButton);
  ui::RegisterCtrlCallback("CB_HandleEasyTab", CB_HandleEasyTab);
  ui::RegisterPanelCallback("CB_PanelInfo", CB_PanelInfo);
  ui::RegisterPanelCallback("HandleMainPanel", HandleMainPanel);
  sk::logconv::RegisterLogConvCallbacks();
}

int HandleQuitButton(int, int, int event, void *, int, int) {
  // The port never closes under a running transfer.
  if (event != ui::EVENT_COMMIT || !TransferReturned()) {
    return 0;
  }
  if (Win().needtosave == 1 &&
      ui::ConfirmPopup(kWindowTitle, "You have unsaved data!\n\nDo you really want to quit?") != 1) {
    return 0;
  }
  // A tick may wait for the bus lock that the serial-number edit holds; the shutdown waits for ticks.
  EndSerialPasswordEntry();
  // No tick may run during or after the shutdown, and the port closes under the poll lock.
  ui::SuspendAsyncTimerCallbacks();
  {
    const auto pollLock = TakePollLock();
    ui::DiscardAsyncTimer(Win().AsyncTimerS);
    DisconnectOpenPort();
  }
  if (WriteConfig() != 0) {
    ui::MessagePopup(kWindowTitle,
                     "The settings could not be written to " + ConfigWritePath().string() + ".");
  }
  if (gShutdownLibrary) {
    gShutdownLibrary();
  }
  ui::QuitUserInterface(0);
  return 0;
}

int HandleLeaveInfo(int panel, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    ui::HidePanel(panel);
  }
  return 0;
}

int HandleHelpButton(int, int, int, void *, int, int) {
  return 0;
}

int CB_HandleEasyTab(int, int, int event, void *, int newPanel, int previousPanel) {
  if (event != ui::EVENT_TAB_CHANGED) {
    return 0;
  }
  if (previousPanel == Win().timeswitch_handleG) {
    SetFlagTS(0);
  }
  if (newPanel == Win().timeswitch_handleG) {
    SetFlagTS(1);
  }
  return 0;
}

int CB_PanelInfo(int panel, int event, void *, int, int) {
  if (event == ui::EVENT_LEFT_CLICK || event == ui::EVENT_RIGHT_CLICK) {
    ui::HidePanel(panel);
  }
  return 0;
}

int HandleMainPanel(int panel, int event, void *, int eventData1, int eventData2) {
  // Losing the focus or closing ends a pending serial-number edit as if its field lost the focus; the
  // close box does not quit.
  if (event == ui::EVENT_LOST_FOCUS || event == ui::EVENT_CLOSE) {
    ui::DispatchCtrlEvent(panel, 37, ui::EVENT_LOST_FOCUS, eventData1, eventData2);
  }
  return 0;
}
