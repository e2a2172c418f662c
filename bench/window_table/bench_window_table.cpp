// The end of a controller read of 10,000 parameters on the window's thread: the refresh that rebuilds
// the application list and the table, then the window's drawing of every row. Prints the times.
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/window_callbacks.h"
#include "state/window_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool LoadWindow() {
  if (!std::filesystem::exists(kMainGuiFile)) {
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", kMainGuiFile);
  }
  RegisterWindowCallbacks(nullptr);
  handle = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
  int busLock = 0;
  int pollLock = 0;
  ui::CmtNewLock(nullptr, 0, &busLock);
  ui::CmtNewLock(nullptr, ui::OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &pollLock);
  lockHandleG = busLock;
  lockPollHandleG = pollLock;
  tabCtrlG = ui::EasyTab_ConvertFromCanvas(handle, 23);
  int adjustor = 0;
  if (handle <= 0 || tabCtrlG <= 0 ||
      ui::EasyTab_LoadPanels(handle, tabCtrlG, kMainGuiFile, {{PANEL_ADJUSTOR, &adjustor}}) != 0) {
    return false;
  }
  adjustor_handleG = adjustor;
  ui::DisplayPanel(handle);
  QApplication::processEvents();
  return true;
}

} // namespace

int main(int argc, char **argv) {
  ui::QtUserInterface window(argc, argv);
  if (!LoadWindow()) {
    std::fprintf(stderr, "the window could not be built: %s\n", ui::LastLoadError().c_str());
    return 1;
  }
  constexpr int kParameters = PARA_LIST_SIZE;
  ClearParaList();
  for (int i = 0; i < kParameters; ++i) {
    AppendParaToList(MakeParaEntry(i, std::to_string(i % 1000)));
  }
  SetHeaderText(info_version_pc, "KD9M V3.12");

  const Clock::time_point start = Clock::now();
  HandleDisplayRefreshAfterRead(0);
  const double rebuilt = MsSince(start);
  QApplication::processEvents();
  QApplication::processEvents();
  const double shown = MsSince(start);

  int rows = 0;
  ui::GetNumTableRows(adjustor_handleG, 6, rows);
  std::printf("parameters read:               %d\n", kParameters);
  std::printf("table rows:                    %d\n", rows);
  std::printf("refresh (list and table):      %.1f ms\n", rebuilt);
  std::printf("until the window shows them:   %.1f ms (aim: under 300 ms)\n", shown);
  return rows == kParameters ? 0 : 1;
}
