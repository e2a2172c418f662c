#include "shell/gui/window_startup.h"

#include <cstdio>
#include <cstring>

#include "logconv/gui/log_conv_tab.h"
#include "platform/events/message_loop.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_requests.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/core/port_connect.h"
#include "shell/core/startup.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_state.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/link_supervision_state.h"
#include "shell/gui/main_window.h"
#include "shell/gui/para_file_tab_view.h"
#include "shell/gui/para_table.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/production_test_state.h"
#include "shell/gui/report_printer.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_file_view.h"
#include "shell/gui/window_views.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/ts_visibility.h"

namespace {

WindowParaFileTabView gParaFileTab;
WindowFileView gFileView;

template <size_t N> void CopyField(char (&target)[N], const std::string &text) {
  std::strncpy(target, text.c_str(), N - 1);
  target[N - 1] = '\0';
}

// Steps 4 to 8: panels, locks, timer and tabs. False when a panel or a lock cannot be made.
bool BuildWindow() {
  const int main = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
  if (main < 0) {
    // Nothing can be shown yet: the terminal (or the desktop's log) hears why.
    std::fprintf(stderr, "Servicekit: %s\n", ui::LastLoadError().c_str());
    return false;
  }
  Win().handle = main;
  const int editorPanel = ui::LoadPanel(main, kMainGuiFile, PANEL_PARALIST_EDIT);
  const int infoPanel = ui::LoadPanel(main, kMainGuiFile, PANEL_INFO);
  if (editorPanel < 0 || infoPanel < 0) {
    return false;
  }
  Win().paralistedit_handleG = editorPanel;
  Win().info_handleG = infoPanel;

  if (!NewWindowLocks()) {
    return false;
  }

  // Created disabled: no tick may run while the window is being built.
  Win().AsyncTimerS = ui::NewAsyncTimer(1.0, -1, 0, HandleTimer, nullptr);

  const int tabs = ui::EasyTab_ConvertFromCanvas(main, 23);
  if (tabs < 0) {
    return false;
  }
  Win().tabCtrlG = tabs;
  int adjustor = 0, door = 0, timeSwitch = 0, logConv = 0, prodTest = 0;
  if (ui::EasyTab_LoadPanels(main, tabs, kMainGuiFile,
                             {{PANEL_ADJUSTOR, &adjustor},
                              {PANEL_DOORCONTROL, &door},
                              {PANEL_TIMESWITCH, &timeSwitch},
                              {PANEL_LOGCONV, &logConv},
                              {PANEL_PRODTEST, &prodTest}}) != 0) {
    return false;
  }
  Win().adjustor_handleG = adjustor;
  Win().doorcontrol_handleG = door;
  Win().timeswitch_handleG = timeSwitch;
  Win().log_conv_handleG = logConv;
  Win().zorvik_production_test_handleG = prodTest;

  if (isEnabledTS() == 0) {
    ui::EasyTab_RemovePanel(main, tabs, timeSwitch); // its panel stays loaded
  } else {
    initGuiTS();
  }
  if (isEnabledLC() == 0) {
    ui::EasyTab_RemovePanel(main, tabs, logConv);
    ui::DiscardPanel(logConv);
  } else {
    sk::logconv::PrepareLogConvTab(logConv);
  }
  if (isEnabledProdTest() == 0) {
    ui::EasyTab_RemovePanel(main, tabs, prodTest);
    ui::DiscardPanel(prodTest);
  }
  return true;
}

// The window's views of the protocol and the file functions, and the report's printer, for as long as
// window mode runs.
struct WindowViews {
  WindowViews() {
    SetParaFileTabView(&gParaFileTab);
    SetFileView(&gFileView);
    SetReportPrinter(&printer);
    // Ports connect with the loop's event target and the registered message, on which the refreshes
    // of the list transfers come back as well.
    SetPortConnector([](int32_t id) { return ConnectPortToLoop(id); });
    SetRefreshSender([](uint32_t code, uint32_t parameter) {
      if (sk::events::MessageLoop *loop = sk::events::CurrentLoop()) {
        loop->Send(MessageNumber(), code, parameter);
      }
    });
  }
  ~WindowViews() {
    SetParaFileTabView(nullptr);
    SetFileView(nullptr);
    SetReportPrinter(nullptr);
    JoinLinkThreads();
    SetPortConnector({});
    SetRefreshSender({});
  }
  WindowViews(const WindowViews &) = delete;
  WindowViews &operator=(const WindowViews &) = delete;
  InstalledWindowViews protocolViews;
  QtReportPrinter printer;
};

} // namespace

int RunWindowMode(const WindowStartArgs &args) {
  // The tabs' state of this window run; ends after the views, whose end joins the link's threads.
  LinkSupervision linkSupervision;
  ParaTableLists lists;
  DoorControlState doorControl;
  ProductionTestState productionTest;
  const std::shared_ptr<sk::logconv::LogConvTabState> logConversion = sk::logconv::OpenLogConvTab();
  // A file named on the command line is read before the tab exists; its tab parts wait here.
  const WindowViews views;
  if (args.parameterFile) {
    if (ReadXML(*args.parameterFile) != 0) {
      return 30;
    }
    Win().pcok = 1;
    Win().new_pc_data = 1;
  }
  if (args.editor) {
    CopyField(Files().editor, *args.editor);
    Win().new_pc_data = 1;
  }
  if (args.serial) {
    CopyField(Files().serial, *args.serial);
    Win().new_pc_data = 1;
  }
  if (args.date) {
    CopyField(Files().date, *args.date);
    Win().new_pc_data = 1;
  }

  RegisterWindowCallbacks(args.shutdownLibrary);
  if (!BuildWindow()) {
    return 2;
  }

  gParaFileTab.ShowKept();
  SetBusPrtlState(-1, 1);
  SetEventTimeout(Settings().slParaTimeoutG);

  ui::DisplayPanel(Win().handle);
  ui::SetCtrlAttribute(Win().handle, 3, ui::ATTR_DIMMED, 0);
  ui::SetCtrlVal(Win().handle, 24, kProgramVersionLabel);
  // Also without a file: every tab starts dimmed as its rules give for what is held and connected, so
  // no button that needs a controller (a read, the clock setting) can be used before one answers.
  HandleVisibilityCTR();
  HandleVisibilityDC();
  HandleVisibilityADJ();
  HandleVisibilityTS();
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, 1);

  ui::RunUserInterface();
  // A conversion still running stops before the window goes.
  ui::DispatchPanelEvent(Win().log_conv_handleG, sk::logconv::EVENT_DISCARD, 0, 0);
  // A clock setting still running holds the bus lock and ends with a popup; every pool thread ends
  // before the locks go.
  WaitForDateTimeSetting();
  ui::CmtWaitForAllThreadPoolFunctions();

  EndDoorControl();
  FreeList(Lists().poolListG);
  FreeList(Lists().appListG);
  DiscardWindowLocks();
  return 0;
}
