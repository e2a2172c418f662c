#pragma once
// The parameter set shown in the parametrisation tab's table (the application list) and the list
// editor's pool, with the editor's moves and the controller-id table's rows.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "platform/run/run_object.h"
#include "protocol/para_list.h"

// One parameter of the set and its position over both lists.
struct ParaNode {
  ParaEntry entry;
  int32_t pos = 0; // 1-based position in the whole set, unique over both lists
};

// A list of nodes in ascending position. Nodes move between lists whole (spliced, never copied).
using ParaNodeList = std::list<ParaNode>;

// The window run's two lists (the program's, or a test's fresh ones), used by the window's thread.
class ParaTableLists : public RunObject<ParaTableLists> {
public:
  ParaTableLists() = default;
  explicit ParaTableLists(IdleTag tag) : RunObject(tag) {}

  ParaNodeList appListG;  // the set shown in table 6, row r = r-th node
  ParaNodeList poolListG; // the editor's pool
};
RUN_OBJECT_DECLARE(ParaTableLists);

// The current window run's lists.
inline ParaTableLists &Lists() {
  return ParaTableLists::Current();
}

// Fresh lists for a caller that cannot name the type (the test main makes them for each test).
[[nodiscard]] std::shared_ptr<ParaTableLists> OpenParaTableLists();

void FreeList(ParaNodeList &list);
// Appends a node; its position is the list's new length.
void AppendNode(ParaNodeList &list, const ParaEntry &entry);
// Unlinks the n-th node (n below 1 takes the first); empty when the list has fewer than n nodes.
ParaNodeList PopNodeIndexed(ParaNodeList &list, int n);
// Inserts the node before the first whose position is >= its own; the 1-based row it now stands at;
// 0 when `node` holds no node.
int PushNodeIndexed(ParaNodeList &list, ParaNodeList &node);

// Inserts a row at `row` (appends for -1 or past the end) labelled "%c.%03X" with the value in column 1.
void InsertParameter2Table(int panel, int control, int row, const ParaEntry &entry);

// A value typed into column 1 of the row: taken into the row-th node of `list` when it is a valid value
// (the set then counts as unsaved), otherwise "This is not a valid value!\n" and the cell shows the
// node's value again.
void TakeCellEdit(int panel, int control, int row, ParaNodeList &list);

void RegisterParaTableCallbacks();
