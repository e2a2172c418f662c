#include <gtest/gtest.h>

#include <vector>

#include "shell/gui/para_table.h"
#include "tests/shell_window/window_fixture.h"

namespace {

std::vector<int> Positions(const ParaNodeList &list) {
  std::vector<int> positions;
  for (const auto &node : list) {
    positions.push_back(node.pos);
  }
  return positions;
}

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
    AppendNode(list, MakeParaEntry(id, "0"));
  }
  EXPECT_EQ(Positions(list), (std::vector<int>{1, 2, 3}));
  ParaNodeList first = PopNodeIndexed(list, 0);
  ASSERT_EQ(first.size(), 1u) << "n below 1 takes the first";
  EXPECT_EQ(first.front().entry.id, 1);
  EXPECT_TRUE(PopNodeIndexed(list, 5).empty());
  EXPECT_EQ(list.size(), 2u) << "a failed pop changes nothing";

  ParaNodeList duplicate;
  duplicate.push_back(ParaNode{MakeParaEntry(9, "0"), 2});
  EXPECT_EQ(PushNodeIndexed(list, duplicate), 1) << "an equal position goes before the existing node";
  EXPECT_EQ(Ids(list), (std::vector<int>{9, 2, 3}));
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
  InsertParameter2Table(adjustor_handleG, 6, -1, MakeParaEntry(GetParam().number, "12"));
  EXPECT_EQ(RowLabel(adjustor_handleG, 6, 1), GetParam().label);
  ui::Value cell;
  ui::GetTableCellVal(adjustor_handleG, 6, {1, 1}, cell);
  EXPECT_EQ(ui::ValueAsText(cell), "12");
}

INSTANTIATE_TEST_SUITE_P(Groups, TableLabels,
                         ::testing::Values(LabelCase{0x0927, "P.927"}, LabelCase{0xA001, "A.001"},
                                           LabelCase{0x4C0A, "T.C0A"}, LabelCase{0x1234, "?.1234"}));

class ListEditor : public PanelsFixture {
protected:
  void SetUp() override {
    PanelsFixture::SetUp();
    FreeList(appListG);
    FreeList(poolListG);
    ClearParaList();
    for (int id = 1; id <= 6; ++id) {
      AppendNode(appListG, MakeParaEntry(id, "0"));
    }
    Press("OpenWindowForParalistEdit", adjustor_handleG);
  }
  void TearDown() override {
    FreeList(appListG);
    FreeList(poolListG);
    PanelsFixture::TearDown();
  }
  static void Press(const std::string &callback, int panel) {
    for (const int control : ui::ControlNumbers(panel)) {
      if (ui::CtrlCallbackName(panel, control) == callback) {
        ui::DispatchCtrlEvent(panel, control, ui::EVENT_COMMIT, 0, 0);
        return;
      }
    }
    FAIL() << "no control calls " << callback;
  }
  static std::vector<std::string> Labels(int control) {
    std::vector<std::string> labels;
    for (int row = 1; row <= Rows(paralistedit_handleG, control); ++row) {
      labels.push_back(RowLabel(paralistedit_handleG, control, row));
    }
    return labels;
  }
};

TEST_F(ListEditor, MovedRowsReturnToTheirPlaces) {
  // Set rows 3 to 5 into the pool, then pool rows 2 to 3 back.
  ui::SetTableSelectedRows(paralistedit_handleG, 7, 3, 3);
  Press("RemParamFromApp", paralistedit_handleG);
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.006"}));
  EXPECT_EQ(Labels(2), (std::vector<std::string>{"P.003", "P.004", "P.005"}));
  ui::SetTableSelectedRows(paralistedit_handleG, 2, 2, 2);
  Press("AddParamFromPool2App", paralistedit_handleG);
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.004", "P.005", "P.006"}));
  EXPECT_EQ(Labels(2), (std::vector<std::string>{"P.003"}));
  EXPECT_EQ(Ids(appListG), (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST_F(ListEditor, EverythingIntoThePoolLeavesNoParameterSet) {
  pcok = 1;
  Press("RemAllParamFromApp", paralistedit_handleG);
  EXPECT_EQ(Rows(paralistedit_handleG, 7), 0);
  EXPECT_EQ(Rows(paralistedit_handleG, 2), 6);
  Press("CloseWindowForParalistEdit", paralistedit_handleG);
  EXPECT_EQ(pcok.load(), 0);
  EXPECT_EQ(GetCurrentParaCount(), 0);
  EXPECT_EQ(poolListG.size(), 6u) << "the pool keeps its nodes until the next rebuild";
  EXPECT_EQ(Rows(adjustor_handleG, 6), 0);
}

TEST_F(ListEditor, CreatedParameterStandsAfterTheActiveRowAndShiftsLaterPositions) {
  // Keep 4 in the set, 2 in the pool (positions 5 and 6).
  ui::SetTableSelectedRows(paralistedit_handleG, 7, 5, 2);
  Press("RemParamFromApp", paralistedit_handleG);
  ui::SetCtrlVal(paralistedit_handleG, 11, 0x0500);
  ui::SetActiveTableCell(paralistedit_handleG, 7, {1, 2});
  Press("CreateParamForApp", paralistedit_handleG);
  EXPECT_EQ(Labels(7), (std::vector<std::string>{"P.001", "P.002", "P.500", "P.003", "P.004"}));
  EXPECT_EQ(Positions(appListG), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Positions(poolListG), (std::vector<int>{6, 7}));
  int next = 0;
  ui::GetCtrlVal(paralistedit_handleG, 11, next);
  EXPECT_EQ(next, 0x0501);
  ui::CellPoint active;
  ui::GetActiveTableCell(paralistedit_handleG, 7, active);
  EXPECT_EQ(active.row, 3);
}

TEST_F(ListEditor, ControllerIdRowsAreAddedAndRemoved) {
  Press("AddRowForSerialNumber", adjustor_handleG);
  Press("AddRowForSerialNumber", adjustor_handleG);
  EXPECT_EQ(Rows(adjustor_handleG, 16), 2);
  ui::CellPoint active;
  ui::GetActiveTableCell(adjustor_handleG, 16, active);
  EXPECT_EQ(active.row, 2);
  Press("RemRowForSerialNumber", adjustor_handleG);
  Press("RemRowForSerialNumber", adjustor_handleG);
  Press("RemRowForSerialNumber", adjustor_handleG); // nothing left: no effect
  EXPECT_EQ(Rows(adjustor_handleG, 16), 0);
}

} // namespace
