// The program table on the real time-switch panel: what it shows, and cell editing as the user does
// it (double click or F2, typing, Enter, Escape, commit).
#include <gtest/gtest.h>

#include "protocol/para_list.h"
#include "tests/timeswitch_gui/ts_panel_fixture.h"

namespace {

using tstab::Cell;
using tstab::Tab;
using tstab::TableUser;

class ProgramTable : public ::testing::Test {
protected:
  void SetUp() override {
    CreatePrgTableRows();
    FillPrgTableTS();
  }

  testbed::WindowPanels panels;
};

TEST_F(ProgramTable, RowsAreMadeOnceAndReused) {
  int rows = 0;
  ui::GetNumTableRows(Tab(), TS_PRG_TABLE, rows);
  EXPECT_EQ(rows, 50);
  CreatePrgTableRows();
  ui::GetNumTableRows(Tab(), TS_PRG_TABLE, rows);
  EXPECT_EQ(rows, 50);
}

TEST_F(ProgramTable, FillShowsParaTheChannelsAndTheActivation) {
  Ts().Para[0] = SwitchProgram{0b1010, 1, 8, 30, 6, 5, 12, 15, 3, 31, 12};
  Ts().Para[49].channels = 1;
  Ts().Para[49].days = 0;
  Ts().Para[49].startDay = 1;
  Ts().Para[49].startMonth = 1;
  Ts().Para[49].endDay = 5;
  Ts().Para[49].endMonth = 7;
  const char *channelValues[] = {"3", "", "abc", "42"};
  for (int i = 0; i < 4; ++i) {
    SetParaLogicChannel(MakeParaEntry(0xC0A + i, channelValues[i]));
  }
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  FillPrgTableTS();

  const std::string row1[] = {"1", "-B-D", "High", "12", "15.Mar", "31.Dec", "mo-fr", "06:30:05"};
  const std::string row50[] = {"50", "A---", "Low", "0", "1.Jan", "5.Jul", "mo-su", "00:00:00"};
  for (int column = 1; column <= 8; ++column) {
    EXPECT_EQ(Cell(column, 1), row1[column - 1]) << column;
    EXPECT_EQ(Cell(column, 50), row50[column - 1]) << column;
  }
  EXPECT_EQ(tstab::CellTextColour(3, 1), 0x008000);
  EXPECT_EQ(tstab::CellTextColour(3, 50), 0);
  // A value without a number shows the control's default (0 here).
  const int expected[] = {3, 0, 0, 42};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tstab::Value(Tab(), g_channelCtrl[i]), expected[i]) << i;
  }
  EXPECT_EQ(tstab::Value(Tab(), TS_ACTIVATION_SWITCH), 1);
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, ""));
  FillPrgTableTS();
  EXPECT_EQ(tstab::Value(Tab(), TS_ACTIVATION_SWITCH), 0);
}

TEST_F(ProgramTable, AcceptedEditGoesIntoParaAndMarksTheData) {
  TableUser::Edit(2, 4, "dbA");
  EXPECT_EQ(Cell(2, 4), "AB-D");
  EXPECT_EQ(Ts().Para[3].channels, 11);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 1);
  EXPECT_EQ(TsTab().g_needtosave.load(), 1);

  TableUser::Edit(3, 4, "ON");
  EXPECT_EQ(Cell(3, 4), "High");
  EXPECT_EQ(tstab::CellTextColour(3, 4), 0x008000);
  EXPECT_EQ(Ts().Para[3].state, 1);

  TableUser::Edit(8, 4, "12:34:56");
  EXPECT_EQ(Cell(8, 4), "12:34:56") << "taken as typed";
  EXPECT_EQ(Ts().Para[3].hour, 12);
}

TEST_F(ProgramTable, RejectedEditPutsTheOldTextBackAndChangesNothing) {
  TableUser::Edit(2, 7, "AX");
  EXPECT_EQ(Cell(2, 7), "----");
  TableUser::Edit(8, 7, "24:00:00");
  EXPECT_EQ(Cell(8, 7), "00:00:00");
  TableUser::Edit(4, 7, "300");
  EXPECT_EQ(Cell(4, 7), "0");
  EXPECT_EQ(Ts().Para[6].priority, 0);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 0);
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
}

TEST_F(ProgramTable, CommitWithoutValueChangeOrWithTheOldTextDoesNothing) {
  // A text in the cell but no value-changed event: the commit ignores it.
  TableUser::DoubleClick(4, 2);
  ui::SetTableCellVal(Tab(), TS_PRG_TABLE, {4, 2}, "9");
  TableUser::Commit(4, 2);
  EXPECT_EQ(Ts().Para[1].priority, 0);
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);

  // The old text typed again: the checker is not asked, so nothing is marked.
  TableUser::Edit(3, 2, "Low");
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 0);
}

TEST_F(ProgramTable, EscapePutsTheOldTextBack) {
  TableUser::DoubleClick(7, 3);
  TableUser::Type(7, 3, "Friday");
  TableUser::Key(tstab::kEscape);
  EXPECT_EQ(Cell(7, 3), "mo-su");
  TableUser::Commit(7, 3);
  EXPECT_EQ(Ts().Para[2].days, 0) << "the edit ended with Escape";
}

TEST_F(ProgramTable, EnterRemembersTheNextCellsText) {
  struct Case {
    int column, row;         // where Enter commits
    int nextColumn, nextRow; // whose text is remembered
    std::string remembered;
  };
  // After the last cell the remembered text is that cell's own, as the commit left it.
  const Case cases[] = {{3, 50, 4, 1, "  7 "}, {8, 50, 8, 50, "00:00:00"}, {5, 10, 5, 11, "  7 "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "/" + std::to_string(c.row));
    // The next cell shows a text that differs from Para's normal form, so the remembered text tells
    // where it came from.
    ui::SetTableCellVal(Tab(), TS_PRG_TABLE, {c.nextColumn, c.nextRow}, "  7 ");
    TableUser::DoubleClick(c.column, c.row);
    TableUser::Type(c.column, c.row, c.column == 3 ? "on" : "");
    TableUser::Key(tstab::kEnter);
    TableUser::Commit(c.column, c.row);
    // The next cell is edited without a double click and rejected: the remembered text comes back.
    TableUser::Type(c.nextColumn, c.nextRow, "xx:yy:zz");
    TableUser::Commit(c.nextColumn, c.nextRow);
    EXPECT_EQ(Cell(c.nextColumn, c.nextRow), c.remembered);
    FillPrgTableTS();
  }
}

TEST_F(ProgramTable, EditBegunByTypingRestoresTheProgramsText) {
  Ts().Para[4].priority = 5;
  FillPrgTableTS();
  TableUser::DoubleClick(2, 1); // remembered for another cell
  TableUser::Type(4, 5, "x");
  TableUser::Commit(4, 5);
  EXPECT_EQ(Cell(4, 5), "5");
  EXPECT_EQ(Ts().Para[4].priority, 5);
}

TEST_F(ProgramTable, SecondEditOfACellBegunByTypingRestoresWhatTheFirstLeft) {
  TableUser::Edit(3, 6, "on");
  TableUser::Type(3, 6, "2");
  TableUser::Commit(3, 6);
  EXPECT_EQ(Cell(3, 6), "High");
  EXPECT_EQ(Ts().Para[5].state, 1);
}

TEST_F(ProgramTable, F2RemembersTheActiveCell) {
  ui::SetTableCellVal(Tab(), TS_PRG_TABLE, {6, 9}, "31.dec");
  TableUser::Select(6, 9);
  TableUser::Key(tstab::kF2);
  TableUser::Type(6, 9, "1.3");
  TableUser::Commit(6, 9);
  EXPECT_EQ(Cell(6, 9), "31.dec");
}

TEST_F(ProgramTable, NumberColumnIsNotEditable) {
  TableUser::Edit(1, 3, "17");
  EXPECT_EQ(Cell(1, 3), "3");
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
}

} // namespace
