#include "shell/gui/window_views.h"

#include <cstdlib>

#include "platform/ui/runtime/ui.h"
#include "shell/core/port_connect.h"
#include "shell/gui/door_control.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/main_window.h"
#include "shell/gui/main_window_layout.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/window_hooks.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

using namespace main_layout;

// Main window.
constexpr int kWriteStopped = 33;
constexpr int kParaLevel = 34;
// Parametrisation tab.
constexpr int kStopToggle = 7;
constexpr int kProgressBar = 21;
constexpr int kProgressText = 22;
constexpr int kReadingLed = 23;
constexpr int kWritingLed = 24;

constexpr int kProgressGrey = 0xC0C0C0;
constexpr int kProgressFill = ui::VAL_DK_GREEN;

void Show(int panel, int control, bool visible) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

// Item 0 is the ring's fixed "no port" entry and is never taken for a port.
int RingIndexOfPort(int32_t portId) {
  int count = 0;
  ui::GetNumListItems(Win().handle, kPortRing, count);
  for (int index = 1; index < count; ++index) {
    ui::Value value;
    if (ui::GetValueFromIndex(Win().handle, kPortRing, index, value) == ui::UI_OK &&
        ui::ValueAsInt(value) == portId) {
      return index;
    }
  }
  return -1;
}

} // namespace

void WindowLinkView::ShowBusType(const std::string &name) {
  ui::SetCtrlVal(Win().handle, kBusType, name);
  Show(Win().handle, kBusLabel, true);
  Show(Win().handle, kBusType, true);
}

void WindowLinkView::HideLinkControls() {
  Show(Win().handle, kBusLabel, false);
  Show(Win().handle, kBusType, false);
}

namespace {

// The number of a "COMn" label; a name without one sorts last. The library's port ids follow the
// order the ports were found in, not their numbers.
long ComNumberOfLabel(const std::string &label) {
  constexpr long kNoNumber = 1L << 30;
  if (label.rfind("COM", 0) != 0 || label.size() < 4 || label[3] < '0' || label[3] > '9') {
    return kNoNumber;
  }
  return std::strtol(label.c_str() + 3, nullptr, 10);
}

} // namespace

// After "No port" the ports stand in number order (COM2 before COM10), in whatever order they came.
void WindowLinkView::AddPortToRing(const std::string &label, int32_t portId) {
  // The adapter beside its name (Linux addition): a user with two adapters tells them apart.
  const std::string adapter = AdapterLabelOfPort(label.substr(0, label.find(' ')));
  const long number = ComNumberOfLabel(label);
  int count = 0;
  ui::GetNumListItems(Win().handle, kPortRing, count);
  int before = 1;
  for (; before < count; ++before) {
    std::string shown;
    if (ui::GetLabelFromIndex(Win().handle, kPortRing, before, shown) == ui::UI_OK &&
        ComNumberOfLabel(shown) > number) {
      break;
    }
  }
  ui::InsertListItem(Win().handle, kPortRing, before < count ? before : -1, PortRingLabel(label, adapter),
                     ui::Value(int64_t{portId}));
}

void WindowLinkView::SelectPortInRing(int32_t portId) {
  if (const int index = RingIndexOfPort(portId); index > 0) {
    ui::SetCtrlIndex(Win().handle, kPortRing, index);
  }
}

void WindowLinkView::RemovePortFromRing(int32_t portId) {
  if (const int index = RingIndexOfPort(portId); index > 0) {
    ui::DeleteListItem(Win().handle, kPortRing, index, 1);
  }
}

void WindowLinkView::RefreshVisibilityAfterLinkLost() {
  // The controller now counts as absent, so its requests wait as briefly as after a silent presence
  // poll: a request of the next tick on a line that is gone would otherwise hold the timer (and Quit)
  // for a whole reply time-out per attempt.
  UseAbsentReplyTimeout();
  HandleVisibilityCTR();
  HandleVisibilityDC();
  CallHook(GetWindowHooks().visibilityTS);
}

void WindowLinkView::HandleDisplayRefreshAfterRead(int32_t stopped) {
  ::HandleDisplayRefreshAfterRead(stopped);
}

void WindowLinkView::HandleDisplayRefreshAfterWrite() {
  ::HandleDisplayRefreshAfterWrite();
}

void WindowRequestView::ShowCtrVersion(const std::string &text) {
  ui::ResetTextBox(Win().handle, kControllerVersion, text);
}

void WindowRequestView::ShowParaLevel(const std::string &level) {
  ui::SetCtrlVal(Win().handle, kParaLevel, std::atoi(level.c_str()));
}

void WindowRequestView::ShowMessage(const std::string &text) {
  ui::MessagePopup(kWindowTitle, text);
}

void WindowTransferView::ProcessEvents() {
  ui::ProcessSystemEvents();
}

int32_t WindowTransferView::StopControlValue() {
  int value = 0;
  ui::GetCtrlVal(Win().adjustor_handleG, kStopToggle, value);
  return value;
}

void WindowTransferView::ResetStopControl() {
  ui::SetCtrlVal(Win().adjustor_handleG, kStopToggle, 0);
}

void WindowTransferView::SetProgressValue(int32_t percent) {
  ui::SetCtrlVal(Win().adjustor_handleG, kProgressBar, percent);
}

void WindowTransferView::SetProgressText(const std::string &text) {
  ui::SetCtrlVal(Win().adjustor_handleG, kProgressText, text);
}

void WindowTransferView::SetProgressBackgroundGrey() {
  ui::SetCtrlAttribute(Win().adjustor_handleG, kProgressBar, ui::ATTR_TEXT_BGCOLOR, kProgressGrey);
}

void WindowTransferView::SetProgressBackgroundToFill() {
  ui::SetCtrlAttribute(Win().adjustor_handleG, kProgressBar, ui::ATTR_TEXT_BGCOLOR, kProgressFill);
}

void WindowTransferView::ShowProgressControls(bool reading) {
  Show(Win().adjustor_handleG, kProgressBar, true);
  Show(Win().adjustor_handleG, kProgressText, true);
  Show(Win().adjustor_handleG, reading ? kReadingLed : kWritingLed, true);
}

void WindowTransferView::HideProgressControls() {
  for (const int control : {kProgressBar, kProgressText, kReadingLed, kWritingLed}) {
    Show(Win().adjustor_handleG, control, false);
  }
}

void WindowTransferView::ShowWriteStopped(bool visible) {
  Show(Win().handle, kWriteStopped, visible);
}

void WindowWinEventHandlers::SetCommandWinBusyRepeat() {
  ::SetCommandWinBusyRepeat();
}

InstalledWindowViews::InstalledWindowViews() {
  SetWinEventHandlers(&mWinEvents);
  SetLinkView(&mLink);
  SetRequestView(&mRequest);
  SetTransferView(&mTransfer);
}

InstalledWindowViews::~InstalledWindowViews() {
  SetWinEventHandlers(nullptr);
  SetLinkView(nullptr);
  SetRequestView(nullptr);
  SetTransferView(nullptr);
}
