/*
 * Connects the panel's program table to Para through the edit state in TsTab().cellEdit. A value
 * change sets edited, and a commit with edited set runs CommitCell. CommitCell compares the cell
 * with the remembered old text, runs CheckPrgTableCell, and puts back the old text or shows the
 * rewritten one. The old text is remembered on a double click, F2 or Ctrl+V, and after each
 * commit. Enter only sets advance, so that commit remembers the cell below. FillPrgTableTS writes
 * every row and the channel and activation controls from the program store.
 */
#include "timeswitch/gui/program_table.h"

#include <cstdlib>
#include <iterator>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/program_cells.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

constexpr int kKeyCtrlV = ui::VAL_MENUKEY_MODIFIER | 'V';

int Panel() {
  return Win().timeswitch_handleG.load();
}

PrgTableEdit &Edit() {
  return TsTab().cellEdit;
}

std::string CellTextOf(ui::CellPoint cell) {
  ui::Value value;
  // A cell that cannot be read counts as empty.
  if (ui::GetTableCellVal(Panel(), TS_PRG_TABLE, cell, value) != ui::UI_OK) {
    return {};
  }
  return ui::ValueAsText(value);
}

void SetCellText(ui::CellPoint cell, const std::string &text) {
  ui::SetTableCellVal(Panel(), TS_PRG_TABLE, cell, text);
}

void SetCellTextColour(ui::CellPoint cell, int colour) {
  int back = ui::VAL_WHITE;
  if (auto model = ui::FindControl(Panel(), TS_PRG_TABLE)) {
    if (auto shown = model->Cell(cell)) {
      // The current background is kept, so only the text colour changes.
      back = shown->backColour; // the calendar colours cells too
    }
  }
  ui::SetTableCellColours(Panel(), TS_PRG_TABLE, cell, colour, back);
}

void RememberOldText(ui::CellPoint cell) {
  // Cut to kCellTextMax, the same bound the cell checks use.
  Edit().oldText = CellTextOf(cell).substr(0, kCellTextMax);
  Edit().oldCell = cell;
}

void RememberActiveCell() {
  ui::CellPoint active{};
  // The number column is skipped because it is never edited.
  if (ui::GetActiveTableCell(Panel(), TS_PRG_TABLE, active) == ui::UI_OK && active.column > PRG_COL_NUMBER) {
    RememberOldText(active);
  }
}

std::string OldTextOf(ui::CellPoint cell) {
  // Another cell falls back to its program's formatted field, as when an edit begins by typing
  // into a cell never remembered.
  if (cell == Edit().oldCell) {
    return Edit().oldText;
  }
  if (const SwitchProgram *program = GetIfaceSwPrg(cell.row - 1)) {
    return PrgCellText(*program, cell.row, cell.column);
  }
  return {};
}

// Below in the same column; after the last row the first row of the next column, never beyond the
// last cell.
ui::CellPoint NextCell(ui::CellPoint cell) {
  // For example, row 50 of column 3 goes to column 4, row 1, and row 50 of column 8 stays where it
  // is.
  if (cell.row < kPrgTableRows) {
    return {cell.column, cell.row + 1};
  }
  if (cell.column < kPrgTableColumns) {
    return {cell.column + 1, 1};
  }
  return cell;
}

void CommitCell(ui::CellPoint cell) {
  if (cell.column == PRG_COL_NUMBER) {
    // The number is not editable; the window's table lets every cell be typed into.
    SetCellText(cell, OldTextOf(cell));
  } else if (cell.column <= kPrgTableColumns) {
    std::string text = CellTextOf(cell);
    const std::string old = OldTextOf(cell);
    // An unchanged text is not checked, so Para and the flags stay as they are.
    if (text != old) {
      const int32_t result = CheckPrgTableCell(cell.row, cell.column, text);
      if (result == CELL_REJECTED) {
        SetCellText(cell, old);
      } else if (result == CELL_REWRITTEN) {
        SetCellText(cell, text);
      }
    }
  }
  if (Edit().advance) {
    // After Enter, the cell below (by NextCell) is remembered as the start of the next edit.
    RememberOldText(NextCell(cell));
    Edit().advance = false;
  } else {
    // What the cell shows now is the old text of an edit that begins without a double click.
    RememberOldText(cell);
  }
}

void HandleKey(int key) {
  // Enter only moves on after an edit, and the move happens in the commit that follows.
  if (key == ui::VAL_ENTER_VKEY && Edit().edited) {
    Edit().advance = true;
  } else if (key == ui::VAL_F2_VKEY || key == kKeyCtrlV) {
    RememberActiveCell();
  } else if (key == ui::VAL_ESC_VKEY && Edit().edited) {
    ui::CellPoint active{};
    if (ui::GetActiveTableCell(Panel(), TS_PRG_TABLE, active) == ui::UI_OK) {
      SetCellText(active, OldTextOf(active));
    }
    Edit().edited = false;
  }
}

void FillChannelControls() {
  for (size_t i = 0; i < std::size(g_channelCtrl); ++i) {
    const std::string value = ParaValueText(GetParaLogicChannel(static_cast<int32_t>(i)));
    char *end = nullptr;
    // end left at the start of the text means no digits were read.
    const long number = std::strtol(value.c_str(), &end, 10);
    // A value without a number, or one the control cannot show, leaves the control's default.
    if (end == value.c_str() ||
        ui::SetCtrlVal(Panel(), g_channelCtrl[i], static_cast<int>(number)) != ui::UI_OK) {
      ui::Value initial = int64_t{0};
      if (const auto description = ui::ControlDescriptionOf(Panel(), g_channelCtrl[i])) {
        if (const auto it = description->attributes.find("value"); it != description->attributes.end()) {
          // The default is the description's "value" attribute, or 0 when it has none.
          initial = int64_t{std::atoi(it->second.c_str())};
        }
      }
      ui::SetCtrlValue(Panel(), g_channelCtrl[i], initial);
    }
  }
}

} // namespace

void CreatePrgTableRows() {
  int rows = 0;
  ui::GetNumTableRows(Panel(), TS_PRG_TABLE, rows);
  // Rows are only appended, up to 50.
  if (rows < kPrgTableRows) {
    ui::InsertTableRows(Panel(), TS_PRG_TABLE, -1, kPrgTableRows - rows);
  }
}

void FillPrgTableTS() {
  FillChannelControls();
  for (int row = 1; row <= kPrgTableRows; ++row) {
    const SwitchProgram &program = *GetIfaceSwPrg(row - 1);
    // The number column gets an integer value, and the other columns get text.
    ui::SetTableCellVal(Panel(), TS_PRG_TABLE, {PRG_COL_NUMBER, row}, int64_t{row});
    for (int column = PRG_COL_CHANNELS; column <= kPrgTableColumns; ++column) {
      SetCellText({column, row}, PrgCellText(program, row, column));
    }
    // The state text is green for on and black for off, while the background is kept.
    SetCellTextColour({PRG_COL_STATE, row}, PrgStateColour(program));
  }
  const std::string activation = ParaValueText(GetParaTimeSwitchActivation());
  ui::SetCtrlVal(Panel(), TS_ACTIVATION_SWITCH, std::atoi(activation.c_str()));
}

int32_t CheckPrgTableCell(int row, int column, std::string &text) {
  SwitchProgram *program = GetIfaceSwPrg(row - 1);
  // A row without a program is rejected.
  const CellCheck result = program != nullptr ? CheckCellText(*program, column, text) : CELL_REJECTED;
  if (result != CELL_REJECTED) {
    if (column == PRG_COL_STATE) {
      SetCellTextColour({column, row}, PrgStateColour(*program));
    }
    TsTab().g_new_pc_data = 1;
    TsTab().g_needtosave = 1;
  }
  UpdateCalendarTS();
  return result;
}

int HandleProgrammTable(int, int, int event, void *, int eventData1, int eventData2) {
  switch (event) {
  case ui::EVENT_COMMIT:
    if (Edit().edited) {
      Edit().edited = false;
      // Event data 1 is the row and 2 the column, while CellPoint is ordered column then row.
      CommitCell({eventData2, eventData1});
    }
    break;
  case ui::EVENT_VAL_CHANGED:
    Edit().edited = true;
    break;
  case ui::EVENT_LEFT_DOUBLE_CLICK:
    RememberActiveCell();
    break;
  case ui::EVENT_KEYPRESS:
    HandleKey(eventData1);
    break;
  default:
    break;
  }
  return 0;
}
