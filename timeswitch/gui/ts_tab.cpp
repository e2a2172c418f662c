/*
 * Hooks the time-switch tab into the window: each callback is registered under its own function's
 * name, so the panel's named callbacks reach these handlers, then the transfer view and the
 * program file form are installed.
 */
#include "timeswitch/gui/ts_tab.h"

#include "platform/ui/runtime/ui.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/program_table.h"
#include "timeswitch/gui/tab_transfer_view.h"
#include "timeswitch/gui/ts_actions.h"

namespace {
// Lives for the whole run; its address goes to SetTsTransferView.
TabTransferView gTransferView;
} // namespace

void RegisterTimeSwitchTab() {
  ui::RegisterCtrlCallback("HandleProgrammTable", HandleProgrammTable);
  ui::RegisterCtrlCallback("HandleReadButton", HandleReadButton);
  ui::RegisterCtrlCallback("HandleWriteButton", HandleWriteButton);
  ui::RegisterCtrlCallback("HandleLoadButton", HandleLoadButton);
  ui::RegisterCtrlCallback("HandleSaveButton", HandleSaveButton);
  ui::RegisterCtrlCallback("HandleResetButton", HandleResetButton);
  ui::RegisterCtrlCallback("HandleSetDateandTime", HandleSetDateandTime);
  ui::RegisterCtrlCallback("CB_ActivateSwitchPrograms", CB_ActivateSwitchPrograms);
  SetTsTransferView(&gTransferView);
  RegisterProgramFileForm();
}
