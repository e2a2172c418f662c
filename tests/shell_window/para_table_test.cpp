/*
 * Tests the parameter node lists and the tables that show them: positional pop and push on
 * ParaNodeList, the row labels built from a parameter number, and the list editor window. The
 * editor moves nodes between the set (table 7) and the pool (table 2), checks typed values,
 * creates parameters, and on closing writes the set back into the parametrisation table. Each node
 * carries a pos that orders it across both lists, so a node moved out and back returns to where it
 * stood. The ListEditor fixture fills the set with ids 1 to 6 and opens the editor through the
 * control whose callback is named OpenWindowForParalistEdit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/para_header.h"
#include "shell/gui/para_table.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/shell_window/window_fixture.h"

namespace {

// The pos of each node, in list order.
std::vector<int> Positions(const ParaNodeList &list) {
  std::vector<int> positions;
  for (const auto &node : list) {
    positions.push_back(node.pos);
  }
  return positions;
}

// The entry id of each node, in list order.
std::vector<int> Ids(const ParaNodeList &list) {
  std::vector<int> ids;
  for (const auto &node : list) {
    ids.push_back(node.entry.id);
  }
  return ids;
}

TEST(ParaNodes, PopAndPushKeepPositionsOrdered) {
  ParaNodeList list;
  for (int id = 1; id <= 3; ++id) {
    // AppendNode numbers the positions from 1 upward.
    AppendNode(list, MakeParaEntry(id, "0"));
  }
  EXPECT_EQ(Positions(list), (std::vector<int>{1, 2, 3}));
  ParaNodeList first = PopNodeIndexed(list, 0);
  ASSERT_EQ(first.size(), 1u) << "n below 1 takes the first";
  EXPECT_EQ(first.front().entry.id, 1);
  // Index 5 is past the two nodes left, so the pop gives an empty list.
  EXPECT_TRUE(PopNodeIndexed(list, 5).empty());
  EXPECT_EQ(list.size(), 2u) << "a failed pop changes nothing";

  ParaNodeList duplicate;
  // Position 2 equals that of the node with id 2, so the new node lands in front of it.
  duplicate.push_back(ParaNode{MakeParaEntry(9, "0"), 2});
  EXPECT_EQ(PushNodeIndexed(list, duplicate), 1) << "an equal position goes before the existing node";
  EXPECT_EQ(Ids(list), (std::vector<int>{9, 2, 3}));
  // The result counts the nodes pushed: 1 for each one-node list, 0 for the empty one.
  EXPECT_EQ(PushNodeIndexed(list, first), 1);
  ParaNodeList none;
  EXPECT_EQ(PushNodeIndexed(list, none), 0);
}

struct LabelCase {
  int number;
  const char *label;
};

class TableLabels : public PanelsFixture, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(TableLabels, NameTheParameter) {
  // Inserted into an empty table with row -1, the entry lands in row 1.
  InsertParameter2Table(Win().adjustor_handleG, 6, -1, MakeParaEntry(GetParam().number, "12"));
  EXPECT_EQ(RowLabel(Win().adjustor_handleG, 6, 1), GetParam().label);
  ui::Value cell;
  ui::GetTableCellVal(Win().adjustor_handleG, 6, {1, 1}, cell);
  EXPECT_EQ(ui::ValueAsText(cell), "12");
}

// The top hex digit picks the letter and the lower three digits the number: 0x0927 gives P.927,
// 0xA001 A.001, 0x4C0A T.C0A; 0x1234 has no letter and shows all four digits after "?.".
INSTANTIATE_TEST_SUITE_P(Groups, TableLabels,
                         ::testing::Values(LabelCase{0x0927, "P.927"}, LabelCase{0xA001, "A.001"},
                                           LabelCase{0x4C0A, "T.C0A"}, LabelCase{0x1234, "?.1234"}));

class ListEditor : public PanelsFixture {
protected:
  // Both lists are freed and the para list cleared, so the editor opens on exactly ids 1 to 6 at
  // positions 1 to 6.
  void SetUp() override {
    PanelsFixture::SetUp();
    FreeList(Lists().appListG);
    FreeList(Lists().poolListG);
    ClearParaList();
    for (int id = 1; id <= 6; ++id) {
      AppendNode(Lists().appListG, MakeParaEntry(id, "0"));
    }
    Press("OpenWindowForParalistEdit", Win().adjustor_handleG);
  }
  void TearDown() override {
    FreeList(Lists().appListG);
    FreeList(Lists().poolListG);
    PanelsFixture::TearDown();
  }
  // Fires a commit on the first control of the panel whose callback has this name, and fails the
  // test if none does, so a renamed callback shows up here.
  static void Press(const std::string &callback, int panel) {
    for (const int control : ui::ControlNumbers(panel)) {
      if (ui::CtrlCallbackName(panel, control) == callback) {
        ui::DispatchCtrlEvent(panel, control, ui::EVENT_COMMIT, 0, 0);
        return;
      }
    }
    FAIL() << "no control calls " << callback;
  }
  // Collects the labels of every row of an editor table, counting from row 1.
  static std::vector<std::string> Labels(int control) {
    std::vector<std::string> labels;
    for (int row = 1; row <= Rows(Win().paralistedit_handleG, control); ++row) {
      labels.push_back(RowLabel(Win().paralistedit_handleG, control, row));
    }
    return labels;
  }
};

TEST_F(ListEditor, MovedRowsReturnToTheirPlaces) {
  // Set rows 3 to 5 into the pool, then pool rows 2 to 3 back.
  ui::SetTableSelectedRows(Win().paralistedit_handleG, 7, 3, 3);
  Press("RemParamFromApp", Win().paralistedit_handleG);
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.006"}));
  EXPECT_EQ(Labels(2), (std::vector<std::string>{"P.003", "P.004", "P.005"}));
  ui::SetTableSelectedRows(Win().paralistedit_handleG, 2, 2, 2);
  Press("AddParamFromPool2App", Win().paralistedit_handleG);
  // Entries 4 and 5 go back between 2 and 6 because they kept their positions 4 and 5.
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.004", "P.005", "P.006"}));
  EXPECT_EQ(Labels(2), (std::vector<std::string>{"P.003"}));
  // appListG follows the same order as the table.
  EXPECT_EQ(Ids(Lists().appListG), (std::vector<int>{1, 2, 4, 5, 6}));
}

// A value typed into either table of the editor is checked as in the parametrisation table and goes
// with its entry into the set.
TEST_F(ListEditor, ValuesTypedIntoEitherTableReachTheSetWhenValid) {
  struct Case {
    const char *name;
    int table; // 7 the set, 2 the pool
    const char *typed;
    const char *kept; // what the entry and the cell hold afterwards
    bool refused;
  };
  // set_too_long keeps the first 11 of the 15 digits and shows no message; every refused case
  // keeps the "0" set before it.
  const Case cases[] = {
      {"set", 7, "1A", "1A", false},
      {"set_negative", 7, "-5", "-5", false},
      {"set_not_hexadecimal", 7, "XYZ", "0", true},
      {"set_empty", 7, "", "0", true},
      {"set_too_long", 7, "123456789ABCDEF", "123456789AB", false},
      {"pool_not_hexadecimal", 2, "7G", "0", true},
      {"pool", 2, "77", "77", false},
  };
  std::vector<std::string> messages;
  // Records each popup text and gives a default answer, so refused values can be checked without a
  // dialog.
  ui::SetPopupResponder([&](const ui::PopupRequest &request) {
    messages.push_back(request.message);
    return ui::PopupAnswer{};
  });
  // The second row of the set goes into the pool first, so both tables have a row 1 to edit.
  ui::SetTableSelectedRows(Win().paralistedit_handleG, 7, 2, 1);
  Press("RemParamFromApp", Win().paralistedit_handleG);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    Win().needtosave = 0;
    // Table 7 edits the first node of the set; table 2 edits the pool's only node, id 2.
    ParaNodeList &list = c.table == 7 ? Lists().appListG : Lists().poolListG;
    // The value is reset to "0" before each case, so a refused value leaves "0".
    SetHeaderText(list.front().entry.value, "0");
    ui::SetTableCellVal(Win().paralistedit_handleG, c.table, {1, 1}, std::string(c.typed));
    ui::DispatchCtrlEvent(Win().paralistedit_handleG, c.table, ui::EVENT_COMMIT, 1, 1);
    EXPECT_STREQ(list.front().entry.value, c.kept);
    ui::Value cell;
    ui::GetTableCellVal(Win().paralistedit_handleG, c.table, {1, 1}, cell);
    if (c.refused) {
      EXPECT_EQ(messages, std::vector<std::string>{"This is not a valid value!\n"});
      EXPECT_EQ(ui::ValueAsText(cell), c.kept) << "the cell shows the entry's value again";
      EXPECT_EQ(Win().needtosave.load(), 0);
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(Win().needtosave.load(), 1) << "an edit counts as unsaved";
    }
  }
  // The responder is removed so later tests get the default one.
  ui::SetPopupResponder(nullptr);
  // Back into the set and closed: the parametrisation table shows the values typed.
  Press("AddAllParamFromPool2App", Win().paralistedit_handleG);
  Press("CloseWindowForParalistEdit", Win().paralistedit_handleG);
  ui::Value first, second;
  ui::GetTableCellVal(Win().adjustor_handleG, 6, {1, 1}, first);
  ui::GetTableCellVal(Win().adjustor_handleG, 6, {1, 2}, second);
  EXPECT_EQ(ui::ValueAsText(first), "123456789AB");
  EXPECT_EQ(ui::ValueAsText(second), "77");
  // Cleared so the edits do not leave the set unsaved for later tests.
  Win().needtosave = 0;
}

TEST_F(ListEditor, EverythingIntoThePoolLeavesNoParameterSet) {
  Win().pcok = 1;
  Press("RemAllParamFromApp", Win().paralistedit_handleG);
  EXPECT_EQ(Rows(Win().paralistedit_handleG, 7), 0);
  EXPECT_EQ(Rows(Win().paralistedit_handleG, 2), 6);
  Press("CloseWindowForParalistEdit", Win().paralistedit_handleG);
  // Closing with an empty set clears pcok, the para list and the parametrisation table.
  EXPECT_EQ(Win().pcok.load(), 0);
  EXPECT_EQ(GetCurrentParaCount(), 0);
  EXPECT_EQ(Lists().poolListG.size(), 6u) << "the pool keeps its nodes until the next rebuild";
  EXPECT_EQ(Rows(Win().adjustor_handleG, 6), 0);
}

TEST_F(ListEditor, CreatedParameterStandsAfterTheActiveRowAndShiftsLaterPositions) {
  // Keep 4 in the set, 2 in the pool (positions 5 and 6).
  ui::SetTableSelectedRows(Win().paralistedit_handleG, 7, 5, 2);
  Press("RemParamFromApp", Win().paralistedit_handleG);
  // Control 11 holds the number of the parameter to create.
  ui::SetCtrlVal(Win().paralistedit_handleG, 11, 0x0500);
  // With row 2 (P.002) active, the new parameter goes right after it.
  ui::SetActiveTableCell(Win().paralistedit_handleG, 7, {1, 2});
  Press("CreateParamForApp", Win().paralistedit_handleG);
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.500", "P.003", "P.004"}));
  // The new node takes position 3, so the later ones shift by one: the set is renumbered 1 to 5
  // and the pool moves from 5 and 6 to 6 and 7.
  EXPECT_EQ(Positions(Lists().appListG), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Positions(Lists().poolListG), (std::vector<int>{6, 7}));
  int next = 0;
  ui::GetCtrlVal(Win().paralistedit_handleG, 11, next);
  // After a create, the number field steps on by one.
  EXPECT_EQ(next, 0x0501);
  ui::CellPoint active;
  ui::GetActiveTableCell(Win().paralistedit_handleG, 7, active);
  // The active row moves to the created parameter.
  EXPECT_EQ(active.row, 3);
}

TEST_F(ListEditor, ControllerIdRowsAreAddedAndRemoved) {
  Press("AddRowForSerialNumber", Win().adjustor_handleG);
  Press("AddRowForSerialNumber", Win().adjustor_handleG);
  // Control 16 on the adjustor panel holds the controller id rows.
  EXPECT_EQ(Rows(Win().adjustor_handleG, 16), 2);
  ui::CellPoint active;
  ui::GetActiveTableCell(Win().adjustor_handleG, 16, active);
  // The active cell follows the last row added.
  EXPECT_EQ(active.row, 2);
  Press("RemRowForSerialNumber", Win().adjustor_handleG);
  Press("RemRowForSerialNumber", Win().adjustor_handleG);
  Press("RemRowForSerialNumber", Win().adjustor_handleG); // nothing left: no effect
  EXPECT_EQ(Rows(Win().adjustor_handleG, 16), 0);
}

} // namespace
