/*
 * Small helpers for the tab's controls. They put a control back to the value its description
 * gives, dim or hide it, and clear a progress bar. ResetProgressBar builds on DefaultCtrl and then
 * empties the label.
 */
#include "logconv/gui/tab_controls.h"

#include <cstdlib>

#include "platform/ui/runtime/ui.h"

namespace sk::logconv {

void DefaultCtrl(int panel, int control) {
  const auto description = ui::ControlDescriptionOf(panel, control);
  if (!description) {
    return;
  }
  const auto it = description->attributes.find("value");
  const std::string initial = it == description->attributes.end() ? std::string() : it->second;
  // Text-like controls take the description's value as a string. Any other kind gets it read as a
  // number, so a missing or non-numeric value becomes 0.
  switch (description->kind) {
  case ui::ControlKind::String:
  case ui::ControlKind::TextMessage:
  case ui::ControlKind::TextBox:
    ui::SetCtrlVal(panel, control, initial);
    break;
  default:
    ui::SetCtrlVal(panel, control, std::strtod(initial.c_str(), nullptr));
    break;
  }
}

void Dim(int panel, int control, bool dimmed) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_DIMMED, dimmed ? 1 : 0);
}

void Show(int panel, int control, bool visible) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

void ResetProgressBar(int panel, int control) {
  DefaultCtrl(panel, control);
  ui::SetCtrlAttribute(panel, control, ui::ATTR_LABEL_TEXT, "");
}

} // namespace sk::logconv
