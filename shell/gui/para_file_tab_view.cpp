/*
 * Keeps the parametrisation tab's hw text, min text and controller ids, and mirrors them on the
 * tab's panel once it exists. Every setter stores the value and also writes it to the panel when
 * adjustor_handleG is above 0. Every getter reads the panel when it exists and the stored value
 * otherwise. A set made before the panel exists is therefore held until ShowKept writes all three
 * at once.
 */
#include "shell/gui/para_file_tab_view.h"

#include <cstdlib>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

namespace {
constexpr int kHwControl = 12;
constexpr int kMinControl = 13;
constexpr int kIdTable = 16;

std::string TextOf(int control) {
  std::string text;
  ui::GetCtrlVal(Win().adjustor_handleG, control, text);
  return text;
}
} // namespace

std::string WindowParaFileTabView::HwText() {
  return Win().adjustor_handleG > 0 ? TextOf(kHwControl) : mHw.value_or("");
}

std::string WindowParaFileTabView::MinText() {
  return Win().adjustor_handleG > 0 ? TextOf(kMinControl) : mMin.value_or("");
}

// With the panel present, the ids come from column 1 of the id table, parsed as base 10. A cell
// that cannot be read is skipped, and text without leading digits gives 0.
std::vector<uint32_t> WindowParaFileTabView::ControllerIds() {
  if (Win().adjustor_handleG <= 0) {
    return mIds;
  }
  std::vector<uint32_t> ids;
  int rows = 0;
  ui::GetNumTableRows(Win().adjustor_handleG, kIdTable, rows);
  for (int row = 1; row <= rows; ++row) {
    ui::Value cell;
    if (ui::GetTableCellVal(Win().adjustor_handleG, kIdTable, {1, row}, cell) == ui::UI_OK) {
      ids.push_back(static_cast<uint32_t>(std::strtoul(ui::ValueAsText(cell).c_str(), nullptr, 10)));
    }
  }
  return ids;
}

void WindowParaFileTabView::SetHwText(const std::optional<std::string> &text) {
  mHw = text;
  if (Win().adjustor_handleG > 0) {
    ui::SetCtrlVal(Win().adjustor_handleG, kHwControl, text.value_or(""));
  }
}

void WindowParaFileTabView::SetMinText(const std::optional<std::string> &text) {
  mMin = text;
  if (Win().adjustor_handleG > 0) {
    ui::SetCtrlVal(Win().adjustor_handleG, kMinControl, text.value_or(""));
  }
}

void WindowParaFileTabView::SetControllerIds(const std::vector<uint32_t> &ids) {
  mIds = ids;
  if (Win().adjustor_handleG <= 0) {
    return;
  }
  // The table is emptied and rebuilt so that row i+1 holds ids[i]; an empty vector inserts no
  // rows.
  ui::DeleteTableRows(Win().adjustor_handleG, kIdTable, 1, -1);
  if (!ids.empty()) {
    ui::InsertTableRows(Win().adjustor_handleG, kIdTable, -1, static_cast<int>(ids.size()));
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    ui::SetTableCellVal(Win().adjustor_handleG, kIdTable, {1, static_cast<int>(i) + 1},
                        std::to_string(ids[i]));
  }
}

void WindowParaFileTabView::ShowKept() {
  SetHwText(mHw);
  SetMinText(mMin);
  SetControllerIds(mIds);
}
