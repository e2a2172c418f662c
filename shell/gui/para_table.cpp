/*
 * Holds the parameter set shown in the parametrisation table and the list editor's pool as two
 * linked lists of nodes, ordered by a position that is unique over both lists. The editor's
 * callbacks move nodes between the lists by splicing: PopNodeIndexed takes a node by row and
 * PushNodeIndexed places it by position. Each move is mirrored as table row inserts and deletes.
 * Cell edits go through TakeCellEdit into the edited row's node, and closing the editor rebuilds
 * the parametrisation table from the application list.
 */
#include "shell/gui/para_table.h"

#include <cstdio>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "shell/gui/main_window.h"
#include "state/main_state.h"
#include "state/window_state.h"

RUN_OBJECT_STORAGE(ParaTableLists)

std::shared_ptr<ParaTableLists> OpenParaTableLists() {
  return std::make_shared<ParaTableLists>();
}

namespace {

constexpr int kParaTable = 6;   // parametrisation tab
constexpr int kPoolTable = 2;   // editor
constexpr int kAppTable = 7;    // editor
constexpr int kNextNumber = 11; // editor
constexpr int kIdTable = 16;    // parametrisation tab
constexpr int kValueColumn = 1;
constexpr size_t kValueLength = 11;

// First selected row and count; the active cell's row when nothing (or row 0) is selected.
std::pair<int, int> RowsToMove(int panel, int control) {
  int first = 0, count = 0;
  ui::GetTableSelectedRows(panel, control, first, count);
  // A selection that starts at row 0 counts as none. The fallback always yields a count of 1, and
  // callers skip any first row below 1.
  if (count <= 0 || first <= 0) {
    ui::CellPoint active;
    ui::GetActiveTableCell(panel, control, active);
    return {active.row, 1};
  }
  return {first, count};
}

// Moves the given rows of the source table's list into the target, each to the row its position
// gives; last row first, so the rows still to move keep their numbers.
void MoveRows(int panel, ParaNodeList &source, int sourceTable, ParaNodeList &target, int targetTable) {
  if (source.empty()) {
    return;
  }
  // Example: with rows 2 to 4 selected, first is 2 and count is 3, so the loop pops rows 4, 3 and
  // 2. Each popped node lands in the target at the row its position gives, not at the end.
  const auto [first, count] = RowsToMove(panel, sourceTable);
  if (first < 1) {
    return;
  }
  for (int row = first + count - 1; row >= first; --row) {
    ParaNodeList node = PopNodeIndexed(source, row);
    if (node.empty()) {
      continue; // a row without a node: nothing to move
    }
    const ParaEntry entry = node.front().entry;
    const int at = PushNodeIndexed(target, node);
    InsertParameter2Table(panel, targetTable, at, entry);
  }
  // The source table's rows are removed only after every node has moved, as one delete of the
  // whole range.
  ui::DeleteTableRows(panel, sourceTable, first, count);
}

void MoveAll(int panel, ParaNodeList &source, int sourceTable, ParaNodeList &target, int targetTable) {
  if (source.empty()) {
    return;
  }
  int rows = 0;
  // The count comes from the source table, and each pass takes the list's first node, so the list
  // empties front to back. The loop stops early if the list runs out before the table's rows do.
  ui::GetNumTableRows(panel, sourceTable, rows);
  for (int i = 0; i < rows; ++i) {
    ParaNodeList node = PopNodeIndexed(source, 1);
    if (node.empty()) {
      break;
    }
    const ParaEntry entry = node.front().entry;
    const int at = PushNodeIndexed(target, node);
    InsertParameter2Table(panel, targetTable, at, entry);
  }
  if (rows > 0) {
    ui::DeleteTableRows(panel, sourceTable, 1, rows);
  }
}

void FillTable(int panel, int control, const ParaNodeList &list) {
  // Appends one row per node in list order, so row r shows the r-th node.
  ui::DeleteTableRows(panel, control, 1, -1);
  for (const auto &node : list) {
    InsertParameter2Table(panel, control, -1, node.entry);
  }
}

// The editor's tables take edits as the parametrisation table does: a value typed into the pool or the
// set goes with its node wherever the node is moved, and Close takes it into the parametrisation table.
int HandleParalistEditTable(int panel, int control, int event, void *, int row, int) {
  if (event == ui::EVENT_COMMIT) {
    // The pool table's edits go into the pool list; edits from any other control go into the
    // application list.
    TakeCellEdit(panel, control, row, control == kPoolTable ? Lists().poolListG : Lists().appListG);
  }
  return 0;
}

int OpenWindowForParalistEdit(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // The pool table is emptied only when the pool list is empty; otherwise it keeps its rows. The
  // application table is always rebuilt from its list.
  if (Lists().poolListG.empty()) {
    ui::DeleteTableRows(Win().paralistedit_handleG, kPoolTable, 1, -1);
  }
  FillTable(Win().paralistedit_handleG, kAppTable, Lists().appListG);
  ui::InstallPopup(Win().paralistedit_handleG);
  return 0;
}

int CloseWindowForParalistEdit(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // pcok becomes 1 only when the set has at least one node, and new_pc_data goes back to 0.
  // Visibility is refreshed before the rebuilt rows are inserted.
  ui::DeleteTableRows(Win().adjustor_handleG, kParaTable, 1, -1);
  Win().pcok = Lists().appListG.empty() ? 0 : 1;
  Win().new_pc_data = 0;
  HandleVisibilityADJ();
  for (const auto &node : Lists().appListG) {
    InsertParameter2Table(Win().adjustor_handleG, kParaTable, -1, node.entry);
  }
  ui::RemovePopup(Win().paralistedit_handleG);
  return 0;
}

int AddAllParamFromPool2App(int panel, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    MoveAll(panel, Lists().poolListG, kPoolTable, Lists().appListG, kAppTable);
  }
  return 0;
}

int AddParamFromPool2App(int panel, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    MoveRows(panel, Lists().poolListG, kPoolTable, Lists().appListG, kAppTable);
  }
  return 0;
}

int RemAllParamFromApp(int panel, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    MoveAll(panel, Lists().appListG, kAppTable, Lists().poolListG, kPoolTable);
  }
  return 0;
}

int RemParamFromApp(int panel, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    MoveRows(panel, Lists().appListG, kAppTable, Lists().poolListG, kPoolTable);
  }
  return 0;
}

int CreateParamForApp(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  int rows = 0;
  ui::GetNumTableRows(panel, kAppTable, rows);
  ui::CellPoint active;
  ui::GetActiveTableCell(panel, kAppTable, active);
  // r is 0 for an empty application table, which takes the append path. Otherwise r is the active
  // cell's row, and the new parameter goes just below it. Its number comes from the next-number
  // field, which then advances by one, and its value starts as "0".
  const int r = rows == 0 ? 0 : active.row;
  int number = 0;
  ui::GetCtrlVal(panel, kNextNumber, number);
  const ParaEntry entry = MakeParaEntry(static_cast<ParaNumber>(number), "0", 0);
  ui::SetCtrlVal(panel, kNextNumber, number + 1);

  // On the append path, row and position stay 1, so every pool node's position rises by one
  // further down.
  int row = 1;
  int position = 1;
  if (r == 0) {
    AppendNode(Lists().appListG, entry);
  } else {
    // The r-th node (the last when the list is shorter) is the predecessor.
    auto predecessor = Lists().appListG.begin();
    for (int i = 1; i < r && std::next(predecessor) != Lists().appListG.end(); ++i) {
      ++predecessor;
    }
    // Example: application positions 1, 3, 4 with r 2 give the predecessor position 3. The new
    // node gets 4 and the old 4 becomes 5, and PushNodeIndexed then returns row 3.
    position = predecessor == Lists().appListG.end() ? 1 : predecessor->pos + 1;
    if (predecessor != Lists().appListG.end()) {
      for (auto it = std::next(predecessor); it != Lists().appListG.end(); ++it) {
        ++it->pos;
      }
    }
    ParaNodeList node;
    node.push_back(ParaNode{entry, position});
    row = PushNodeIndexed(Lists().appListG, node);
  }
  // Positions stay unique over both lists.
  for (auto &node : Lists().poolListG) {
    if (node.pos >= position) {
      ++node.pos;
    }
  }
  // The row is inserted where PushNodeIndexed placed the node (row 1 on the append path). It then
  // becomes the active cell, so the next create goes below it.
  InsertParameter2Table(panel, kAppTable, row, entry);
  ui::SetActiveTableCell(panel, kAppTable, {1, row});
  return 0;
}

int AddRowForSerialNumber(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // The new row is appended after the last row, and the active cell moves to it.
  ui::InsertTableRows(panel, kIdTable, -1, 1);
  int rows = 0;
  ui::GetNumTableRows(panel, kIdTable, rows);
  ui::SetActiveTableCell(panel, kIdTable, {1, rows});
  // Typing goes into the new row's cell.
  ui::SetActiveCtrl(panel, kIdTable);
  return 0;
}

int RemRowForSerialNumber(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  int rows = 0;
  ui::GetNumTableRows(panel, kIdTable, rows);
  if (rows == 0) {
    return 0;
  }
  // With no selection, only the active cell's row is deleted; a first row below 1 deletes nothing.
  const auto [first, count] = RowsToMove(panel, kIdTable);
  if (first >= 1) {
    ui::DeleteTableRows(panel, kIdTable, first, count);
  }
  return 0;
}

} // namespace

void FreeList(ParaNodeList &list) {
  list.clear();
}

void AppendNode(ParaNodeList &list, const ParaEntry &entry) {
  // The position is the length before the push plus one, so a list of 3 nodes gives the new node
  // position 4.
  list.push_back(ParaNode{entry, static_cast<int32_t>(list.size()) + 1});
}

ParaNodeList PopNodeIndexed(ParaNodeList &list, int n) {
  ParaNodeList node;
  // An n below 1 becomes 1. An n beyond the size returns an empty list and leaves `list` as it
  // was. Otherwise the n-th element is spliced out, not copied.
  if (n < 1) {
    n = 1;
  }
  if (static_cast<size_t>(n) > list.size()) {
    return node;
  }
  node.splice(node.begin(), list, std::next(list.begin(), n - 1));
  return node;
}

int PushNodeIndexed(ParaNodeList &list, ParaNodeList &node) {
  if (node.empty()) {
    return 0;
  }
  int row = 1;
  auto it = list.begin();
  // Counts the nodes passed to report the row. Example: inserting position 4 into positions 1, 3,
  // 5 stops at 5 and returns row 3. An equal position goes before the existing node.
  while (it != list.end() && it->pos < node.front().pos) {
    ++it;
    ++row;
  }
  // Only the first element of `node` is moved; any further elements stay in it.
  list.splice(it, node, node.begin());
  return row;
}

void InsertParameter2Table(int panel, int control, int row, const ParaEntry &entry) {
  int rows = 0;
  ui::GetNumTableRows(panel, control, rows);
  // Example: with 3 rows, a row of -1 or 7 becomes 4 and a row of 0 becomes 1, so the row always
  // lands within 1 to rows+1.
  if (row == -1 || row > rows) {
    row = rows + 1;
  }
  if (row < 1) {
    row = 1;
  }
  ui::InsertTableRows(panel, control, row, 1);
  ui::SetTableRowLabel(panel, control, row, FormatParaNumber(static_cast<ParaNumber>(entry.id)));
  ui::SetTableCellVal(panel, control, {1, row}, std::string(entry.value));
}

void TakeCellEdit(int panel, int control, int row, ParaNodeList &list) {
  // A row beyond the list's length is ignored, so the edit is dropped when the table has more rows
  // than the list has nodes.
  if (row < 1 || static_cast<size_t>(row) > list.size()) {
    return;
  }
  ui::Value cell;
  ui::GetTableCellVal(panel, control, {kValueColumn, row}, cell);
  // Only the first 11 characters are checked and stored. A text is accepted when CheckHex returns
  // 1, and the set then counts as unsaved.
  const std::string text = ui::ValueAsText(cell).substr(0, kValueLength);
  ParaNode &node = *std::next(list.begin(), row - 1);
  if (CheckHex(text.c_str()) == 1) {
    SetHeaderText(node.entry.value, text.c_str());
    Win().needtosave = 1;
    return;
  }
  if (isGui() != 0) {
    ui::MessagePopup(kWindowTitle, "This is not a valid value!\n");
  } else {
    std::fputs("This is not a valid value!\n", stderr);
  }
  // On rejection, the cell is overwritten with the node's stored value, undoing the typed text.
  ui::SetTableCellVal(panel, control, {kValueColumn, row}, std::string(node.entry.value));
}

void RegisterParaTableCallbacks() {
  ui::RegisterCtrlCallback("HandleParalistEditTable", HandleParalistEditTable);
  ui::RegisterCtrlCallback("OpenWindowForParalistEdit", OpenWindowForParalistEdit);
  ui::RegisterCtrlCallback("CloseWindowForParalistEdit", CloseWindowForParalistEdit);
  ui::RegisterCtrlCallback("AddAllParamFromPool2App", AddAllParamFromPool2App);
  ui::RegisterCtrlCallback("AddParamFromPool2App", AddParamFromPool2App);
  ui::RegisterCtrlCallback("RemAllParamFromApp", RemAllParamFromApp);
  ui::RegisterCtrlCallback("RemParamFromApp", RemParamFromApp);
  ui::RegisterCtrlCallback("CreateParamForApp", CreateParamForApp);
  ui::RegisterCtrlCallback("AddRowForSerialNumber", AddRowForSerialNumber);
  ui::RegisterCtrlCallback("RemRowForSerialNumber", RemRowForSerialNumber);
}
