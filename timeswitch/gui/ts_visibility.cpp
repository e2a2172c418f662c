#include "timeswitch/gui/ts_visibility.h"

#include <initializer_list>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/ts_data.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

constexpr size_t kLongFileName = 28;
constexpr size_t kShownTail = 24;

// The main window's controls that stay away from a running transfer.
constexpr int kMainControlsDimmedWhileBusy[] = {2, 4, 5, 13, 15, 21, 34};

// The refresh runs on every tick of the timer (20 a second on the door-control tab): a control is
// only touched, and redrawn, when its state changes.
void SetFlag(int panel, int control, int attribute, bool on) {
  const auto model = ui::FindControl(panel, control);
  if (!model) {
    return;
  }
  const auto shown = model->GetAttribute(attribute);
  if (!shown || (ui::ValueAsInt(*shown) != 0) != on) {
    ui::SetCtrlAttribute(panel, control, attribute, on ? 1 : 0);
  }
}

void Dim(int panel, std::initializer_list<int> controls, bool dimmed) {
  for (const int control : controls) {
    SetFlag(panel, control, ui::ATTR_DIMMED, dimmed);
  }
}

void Show(int panel, int control, bool visible) {
  SetFlag(panel, control, ui::ATTR_VISIBLE, visible);
}

void SetText(int panel, int control, const std::string &text) {
  std::string shown;
  if (ui::GetCtrlVal(panel, control, shown) != ui::UI_OK || shown != text) {
    ui::SetCtrlVal(panel, control, text);
  }
}

} // namespace

std::string ShortFileName(const std::string &name) {
  if (name.size() >= kLongFileName) {
    return "..." + name.substr(name.size() - kShownTail);
  }
  return name;
}

void SetShownProgramFile(const std::string &name) {
  // The tab's own copy, not the dialogs' remembered name.
  TsTab().SetShownFile(name);
}

void HandleVisibilityTS() {
  // Kept apart from the exchanges on other threads; the controls are safe to set from any thread.
  const auto lock = TakeBusLockOffWindowThread();
  const int tab = Win().timeswitch_handleG;
  const bool busy = isCtrComm() != 0;
  const bool absent = isCtrPresent() == 0;
  const bool ok = TsTab().g_prgListOk != 0;
  const bool unsaved = TsTab().g_needtosave != 0;

  Dim(tab, {TS_READ_BUTTON, TS_CLOCK_BUTTON}, busy || absent);
  Dim(tab, {TS_WRITE_BUTTON}, busy || absent || !ok);
  Dim(tab, {TS_LOAD_BUTTON}, busy);
  Dim(tab,
      {TS_SAVE_BUTTON, TS_PRG_TABLE, TS_RESET_BUTTON, TS_MONTH_RING, TS_YEAR, TS_CHANNEL_A, TS_CHANNEL_B,
       TS_CHANNEL_C, TS_CHANNEL_D, TS_ACTIVATION_SWITCH},
      busy || !ok);
  Show(tab, TS_VERSION_TEXT, !busy);
  Show(tab, TS_UNSAVED_MARK, unsaved);
  if (Ts().ubAmountProgLoadedG != 0) {
    SetText(tab, TS_FILE_NAME, ShortFileName(TsTab().ShownFile()));
  }
  Show(tab, TS_FILE_NAME, !unsaved && ok);

  for (const int control : kMainControlsDimmedWhileBusy) {
    SetFlag(Win().handle, control, ui::ATTR_DIMMED, busy);
  }
}
