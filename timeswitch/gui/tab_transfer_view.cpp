/*
 * Carries out the transfer view's calls on the time-switch panel's stop toggle and progress
 * controls. It also uses one control of the main window, the wait cursor and a message popup.
 * Every control call looks up the panel through Win() at call time.
 */
#include "timeswitch/gui/tab_transfer_view.h"

#include "platform/ui/runtime/ui.h"
#include "platform/ui/wait_cursor.h"
#include "state/window_state.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

// A control of the main window, used with Win().handle rather than the time-switch panel.
constexpr int kMainWriteStopped = 33;
constexpr int kProgressGrey = 0xC0C0C0;
constexpr int kProgressFill = ui::VAL_DK_GREEN;

void Show(int panel, int control, bool visible) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

} // namespace

void TabTransferView::ProcessEvents() {
  ui::ProcessSystemEvents();
}

// Runs the same system-event pump as ProcessEvents.
void TabTransferView::ProcessDrawEvents() {
  ui::ProcessSystemEvents();
}

int32_t TabTransferView::StopToggleValue() {
  int value = 0;
  ui::GetCtrlVal(Win().timeswitch_handleG, TS_STOP_TOGGLE, value);
  return value;
}

void TabTransferView::SetStopToggleValue(int32_t value) {
  ui::SetCtrlVal(Win().timeswitch_handleG, TS_STOP_TOGGLE, static_cast<int>(value));
}

void TabTransferView::ShowStopToggle(bool visible) {
  Show(Win().timeswitch_handleG, TS_STOP_TOGGLE, visible);
}

void TabTransferView::SetWaitCursor(bool on) {
  ui::SetWaitCursor(on ? 1 : 0);
}

void TabTransferView::SetProgressValue(int32_t percent) {
  ui::SetCtrlVal(Win().timeswitch_handleG, TS_PROGRESS_BAR, static_cast<int>(percent));
}

void TabTransferView::SetProgressText(const std::string &text) {
  ui::SetCtrlVal(Win().timeswitch_handleG, TS_PROGRESS_TEXT, text);
}

void TabTransferView::SetProgressBackgroundGrey() {
  // Grey here and dark green in SetProgressBackgroundToFill, set as the bar's text background.
  ui::SetCtrlAttribute(Win().timeswitch_handleG, TS_PROGRESS_BAR, ui::ATTR_TEXT_BGCOLOR, kProgressGrey);
}

void TabTransferView::SetProgressBackgroundToFill() {
  ui::SetCtrlAttribute(Win().timeswitch_handleG, TS_PROGRESS_BAR, ui::ATTR_TEXT_BGCOLOR, kProgressFill);
}

void TabTransferView::ShowProgress(bool visible) {
  // The bar and its text are always shown and hidden together.
  Show(Win().timeswitch_handleG, TS_PROGRESS_BAR, visible);
  Show(Win().timeswitch_handleG, TS_PROGRESS_TEXT, visible);
}

void TabTransferView::ShowWriteStopped(bool visible) {
  Show(Win().handle, kMainWriteStopped, visible);
}

void TabTransferView::ShowMessage(const std::string &text) {
  // The popup carries the window's title kWindowTitle.
  ui::MessagePopup(kWindowTitle, text);
}
