/*
 * Drives the time-switch panel through its controls and callbacks and checks what they show: the
 * calendar table's day numbers, weekday names and colours, the program table's marks, and the
 * canvas drawing read back from the test bed. Tests load programs into Ts().Para and pick a month
 * with the ring and year controls. They then either call UpdateCalendarTS directly or dispatch
 * value-changed and double-click events as the panel would. A day mark is toggled by double clicks
 * and by MarkDayTS, and is read back from TsTab().g_selectedDay and the cells' background colours.
 */
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"
#include "tests/timeswitch_calendar/calendar_fixture.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/program_table.h"

using namespace calendar_test;

namespace {

// This is the event code the canvas and calendar callbacks treat as a double click; a plain left
// click is tested to mark nothing.
constexpr int kDoubleClick = 4;
constexpr int kPink = 0xFAC8C8;
constexpr int kRed = 0xFF0000;

// The time-switch panel from the real panel file, callbacks bound by name.
class CalendarWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The program table's rows, as the tab fills them.
    int rows = 0;
    ui::GetNumTableRows(Panel(), TS_PRG_TABLE, rows);
    // Only the missing rows are added, so the table holds at least PRG_COUNT rows whose colours
    // can be read.
    if (rows < PRG_COUNT) {
      ui::InsertTableRows(Panel(), TS_PRG_TABLE, -1, PRG_COUNT - rows);
    }
  }

  static int Panel() { return Win().timeswitch_handleG; }

  static void ChooseMonth(int month, int year) {
    ui::SetCtrlIndex(Panel(), TS_MONTH_RING, month - 1);
    ui::SetCtrlVal(Panel(), TS_YEAR, year);
  }
  static void ShowMonth(int month, int year) {
    ChooseMonth(month, year);
    UpdateCalendarTS();
  }

  static ui::TableCell Cell(int control, int column, int row) {
    const auto cell = ui::FindControl(Panel(), control)->Cell({column, row});
    EXPECT_TRUE(cell) << control << ": " << column << "," << row;
    // When a cell is missing, the EXPECT fails but a placeholder with colours -1 is returned, so
    // the test goes on and reports further mismatches.
    return cell.value_or(ui::TableCell{std::string("no cell"), -1, -1});
  }
  static int64_t DayNumber(int row) { return ui::ValueAsInt(Cell(TS_CALENDAR_TABLE, 1, row).value); }
  static std::string Weekday(int row) { return ui::ValueAsText(Cell(TS_CALENDAR_TABLE, 2, row).value); }
  static int DayMark(int row) { return Cell(TS_CALENDAR_TABLE, 1, row).backColour; }
  static int ProgramMark(int program) { return Cell(TS_PRG_TABLE, 1, program).backColour; }

  static std::vector<ui::CanvasOp> Canvas() { return ui::FindControl(Panel(), TS_CANVAS)->CanvasOps(); }
  static std::vector<ui::CanvasOp> Bars() {
    std::vector<ui::CanvasOp> bars;
    for (const auto &op : Canvas()) {
      // Channel bars are told apart from separators and other drawing by their pen width.
      if (op.width == kChannelPenWidth) {
        bars.push_back(op);
      }
    }
    return bars;
  }
  static std::set<int> SeparatorRows() {
    std::set<int> rows;
    for (const auto &op : Canvas()) {
      // A separator is a one-pixel, full-width horizontal line in the separator colour; only its y
      // is kept.
      if (op.colour == kDaySeparatorColour && op.width == 1 && op.x1 == 0 && op.x2 == kDayWidth &&
          op.y1 == op.y2) {
        rows.insert(op.y1);
      }
    }
    return rows;
  }

  static int Top(int control) { return ui::ControlDescriptionOf(Panel(), control)->y; }
  // The event's first data value carries y and the second x, here a fixed x of 300 inside the
  // canvas.
  static void DoubleClickCanvasAt(int y) { ui::DispatchCtrlEvent(Panel(), TS_CANVAS, kDoubleClick, y, 300); }
  // Double click in the middle of a day's row of the canvas.
  static void DoubleClickCanvasDay(int day) { DoubleClickCanvasAt(Top(TS_CANVAS) + 13 * (day - 1) + 6); }

  testbed::WindowPanels panels;
};

} // namespace

TEST_F(CalendarWindow, FebruaryHas29RowsInALeapYearAnd28Otherwise) {
  struct Case {
    int year, days;
    const char *last;
  };
  for (const Case &c : {Case{2012, 29, "Wed"}, Case{2013, 28, "Thu"}}) {
    // March 2013 is shown first so that its pink weekend cells on rows 30 and 31 must be cleared
    // by February's redraw.
    ShowMonth(3, 2013); // 30 and 31 March 2013 are a weekend: pink cells that must go
    ShowMonth(2, c.year);
    EXPECT_EQ(TsTab().g_maxDay, c.days);
    for (int row = 1; row <= c.days; ++row) {
      EXPECT_EQ(DayNumber(row), row) << c.year;
    }
    // 29 February 2012 was a Wednesday and 28 February 2013 a Thursday.
    EXPECT_EQ(Weekday(c.days), c.last);
    for (int row = c.days + 1; row <= 31; ++row) {
      EXPECT_EQ(DayNumber(row), 0) << row;
      EXPECT_EQ(Weekday(row), "") << row;
      EXPECT_EQ(Cell(TS_CALENDAR_TABLE, 2, row).backColour, kWhite) << row;
    }
    std::set<int> expected;
    for (int d = 1; d <= c.days; ++d) {
      // Each shown day gets a separator on its last pixel row, 13 * d - 1, and days past the
      // month's end get none.
      expected.insert(13 * d - 1);
    }
    EXPECT_EQ(SeparatorRows(), expected) << c.year;
  }
}

TEST_F(CalendarWindow, May2013StartsOnWednesdayWithPinkWeekends) {
  ShowMonth(5, 2013);
  const char *names[] = {"Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"};
  // 1 May 2013 is a Wednesday, so the names repeat every seven rows from there, and Saturdays and
  // Sundays fall on rows 4, 5, 11, 12 and so on.
  const std::set<int> weekend{4, 5, 11, 12, 18, 19, 25, 26};
  for (int row = 1; row <= 31; ++row) {
    EXPECT_EQ(Weekday(row), names[(row - 1) % 7]) << row;
    EXPECT_EQ(Cell(TS_CALENDAR_TABLE, 2, row).backColour, weekend.count(row) ? kPink : kWhite) << row;
  }
}

TEST_F(CalendarWindow, EachDayShowsChannelAOnFromSixToEighteen) {
  Ts().Para[0] = Program(0x1, true, {6, 0});
  Ts().Para[1] = Program(0x1, false, {18, 0});
  ShowMonth(5, 2013);
  const auto bars = Bars();
  for (int day = 1; day <= 31; ++day) {
    // Every day of May shows the same timeline because both programs run all year.
    EXPECT_EQ(Runs(PaintedRow(bars, ChannelY(day, 0))),
              (std::map<int, int>{{0, kWhite}, {180, kYellow}, {540, kWhite}}))
        << day;
    for (int c = 1; c < 4; ++c) {
      EXPECT_EQ(Runs(PaintedRow(bars, ChannelY(day, c))), (std::map<int, int>{{0, kWhite}})) << day;
    }
  }
}

TEST_F(CalendarWindow, WeekdayProgramsShowOnlyOnTheirDays) {
  Ts().Para[0] = Program(0x2, true, {12, 0}, 0, 9); // Saturday and Sunday
  ShowMonth(5, 2013);
  const auto bars = Bars();
  const std::set<int> weekend{4, 5, 11, 12, 18, 19, 25, 26};
  for (int day = 1; day <= 31; ++day) {
    // Only the weekend rows show B on from 12:00 (x 360); weekdays stay white.
    const auto expected = weekend.count(day) ? std::map<int, int>{{0, kWhite}, {360, g_channelColour[1]}}
                                             : std::map<int, int>{{0, kWhite}};
    EXPECT_EQ(Runs(PaintedRow(bars, ChannelY(day, 1))), expected) << day;
  }
}

TEST_F(CalendarWindow, ChangingMonthOrYearRedrawsThroughTheCallbacks) {
  Ts().Para[0] = Program(0x1, true, {6, 0});
  ShowMonth(5, 2013);
  // Ring index 3 is April because the index is the month minus one.
  ui::SetCtrlIndex(Panel(), TS_MONTH_RING, 3); // April
  ui::DispatchCtrlEvent(Panel(), TS_MONTH_RING, ui::EVENT_VAL_CHANGED, 0, 0);
  EXPECT_EQ(TsTab().g_maxDay, 30);
  EXPECT_EQ(SeparatorRows().size(), 30u);
  // Row 31 has no bars left at all (-1 everywhere), not merely white ones, so May's drawing was
  // cleared before April was drawn.
  EXPECT_EQ(Runs(PaintedRow(Bars(), ChannelY(31, 0))), (std::map<int, int>{{0, -1}})) << "day 31 stayed";
  EXPECT_EQ(DayNumber(31), 0);

  ui::SetCtrlIndex(Panel(), TS_MONTH_RING, 1);
  ui::SetCtrlVal(Panel(), TS_YEAR, 2016);
  ui::DispatchCtrlEvent(Panel(), TS_YEAR, ui::EVENT_VAL_CHANGED, 0, 0);
  // Index 1 with 2016 is February of a leap year, reached here through the year control's
  // callback.
  EXPECT_EQ(TsTab().g_maxDay, 29);
  EXPECT_EQ(Weekday(1), "Mon"); // 1 February 2016

  // Only a change of value redraws.
  ui::SetCtrlIndex(Panel(), TS_MONTH_RING, 0);
  // A commit with January selected leaves the count at 29, so only value-changed events trigger a
  // redraw.
  ui::DispatchCtrlEvent(Panel(), TS_MONTH_RING, ui::EVENT_COMMIT, 0, 0);
  EXPECT_EQ(TsTab().g_maxDay, 29);
}

TEST_F(CalendarWindow, ADoubleClickOnADayMarksItAndItsProgramsAndASecondUnmarksIt) {
  Ts().Para[2] = Program(0x1, true, {8, 0});
  Ts().Para[6] = Program(0x2, true, {9, 0});
  Ts().Para[9] = Program(0x4, true, {7, 0}, 0, 5); // Thursdays: not on the day marked
  ShowMonth(5, 2013);
  // 15 May 2013 is a Wednesday, so slot 9's Thursday program does not apply.
  DoubleClickCanvasDay(15);
  EXPECT_EQ(TsTab().g_selectedDay, 15);
  EXPECT_EQ(DayMark(15), kRed);
  // Program table rows are slot + 1. Slot 6 at 9:00 is row 7 and gets the first marked colour;
  // slot 2 at 8:00 is row 3 and gets the second.
  EXPECT_EQ(ProgramMark(7), MarkedProgramColour(0)); // latest first
  EXPECT_EQ(ProgramMark(3), MarkedProgramColour(1));
  EXPECT_EQ(ProgramMark(10), kWhite);
  for (int row = 1; row <= 31; ++row) {
    if (row != 15) {
      EXPECT_EQ(DayMark(row), kWhite) << row;
    }
  }

  // A second double click on the same day removes the mark from the day and from its programs.
  DoubleClickCanvasDay(15);
  EXPECT_EQ(TsTab().g_selectedDay, 0);
  EXPECT_EQ(DayMark(15), kWhite);
  EXPECT_EQ(ProgramMark(7), kWhite);
  EXPECT_EQ(ProgramMark(3), kWhite);
}

TEST_F(CalendarWindow, MarkingAnotherDayMovesTheMarkAndItsPrograms) {
  Ts().Para[2] = Program(0x1, true, {8, 0}, 0, 4); // Wednesdays
  Ts().Para[6] = Program(0x2, true, {9, 0}, 0, 5); // Thursdays
  ShowMonth(5, 2013);
  DoubleClickCanvasDay(15); // Wednesday
  ASSERT_EQ(ProgramMark(3), MarkedProgramColour(0));
  // Marking Thursday 16 May clears the 15th and the Wednesday program's row 3, and the Thursday
  // program's row 7 takes the first colour.
  DoubleClickCanvasDay(16); // Thursday
  EXPECT_EQ(TsTab().g_selectedDay, 16);
  EXPECT_EQ(DayMark(15), kWhite);
  EXPECT_EQ(DayMark(16), kRed);
  EXPECT_EQ(ProgramMark(3), kWhite);
  EXPECT_EQ(ProgramMark(7), MarkedProgramColour(0));
}

TEST_F(CalendarWindow, DoubleClicksOutsideTheDaysOfTheMonthMarkNothing) {
  Ts().Para[0] = Program(0x1, true, {8, 0});
  ShowMonth(2, 2013);
  // February 2013 has 28 days, so clicks in the rows of days 29 and 31 lie beyond the month.
  DoubleClickCanvasDay(29); // below the last day
  DoubleClickCanvasDay(31);
  DoubleClickCanvasAt(Top(TS_CANVAS) - 20); // above the canvas
  DoubleClickCanvasAt(Top(TS_CANVAS) - 1);
  // A plain left click inside day 1's row is not a double click.
  ui::DispatchCtrlEvent(Panel(), TS_CANVAS, ui::EVENT_LEFT_CLICK, Top(TS_CANVAS) + 6, 300); // no double click
  EXPECT_EQ(TsTab().g_selectedDay, 0);
  for (int row = 1; row <= 31; ++row) {
    EXPECT_EQ(DayMark(row), kWhite) << row;
  }
  EXPECT_EQ(ProgramMark(1), kWhite);
  // The last real day is still accepted after all the refused clicks.
  DoubleClickCanvasDay(28);
  EXPECT_EQ(TsTab().g_selectedDay, 28);
}

TEST_F(CalendarWindow, ADoubleClickOnTheCalendarsCellsMarksTheirDay) {
  ShowMonth(5, 2013);
  const auto table = *ui::ControlDescriptionOf(Panel(), TS_CALENDAR_TABLE);
  // The calendar table's rows start at the canvas's top, so the same 13-pixel rows apply to both.
  const int firstRow = Top(TS_CANVAS); // the calendar's rows line up with the canvas
  struct Case {
    int x, y, marked;
  };
  // Clicks inside run from table.x to table.x + width - 1 and from the first row to the end of row
  // 31. Day 10 begins at firstRow + 13 * 9, and firstRow + 13 * 31 is the first pixel past row 31.
  const std::vector<Case> cases{
      {table.x + 5, firstRow + 13 * 4 + 2, 5},               // day 5
      {table.x + table.width - 1, firstRow + 13 * 9, 10},    // last column, top pixel of day 10
      {table.x + table.width + 3, firstRow + 13 * 4 + 2, 0}, // right of the cells
      {table.x - 1, firstRow + 13 * 4 + 2, 0},               // left of them
      {table.x + 5, firstRow - 3, 0},                        // on the column titles
      {table.x + 5, firstRow + 13 * 31, 0},                  // below the last row
  };
  for (const Case &c : cases) {
    ui::DispatchCtrlEvent(Panel(), TS_CALENDAR_TABLE, kDoubleClick, c.y, c.x);
    EXPECT_EQ(TsTab().g_selectedDay, c.marked) << c.x << "," << c.y;
    if (TsTab().g_selectedDay != 0) {
      // MarkDayTS on the day already marked toggles the mark off, so each case starts unmarked.
      MarkDayTS(TsTab().g_selectedDay); // unmark for the next case
    }
  }
}

TEST_F(CalendarWindow, TheMarkSurvivesAChangeOfMonth) {
  Ts().Para[4] = Program(0x1, true, {8, 0});
  ShowMonth(5, 2013);
  DoubleClickCanvasDay(5);
  // Ring index 5 switches to June. The mark stays on day 5, and slot 4's daily program keeps its
  // colour in row 5.
  ui::SetCtrlIndex(Panel(), TS_MONTH_RING, 5);
  ui::DispatchCtrlEvent(Panel(), TS_MONTH_RING, ui::EVENT_VAL_CHANGED, 0, 0);
  EXPECT_EQ(TsTab().g_selectedDay, 5);
  EXPECT_EQ(DayMark(5), kRed);
  EXPECT_EQ(ProgramMark(5), MarkedProgramColour(0));
}

TEST_F(CalendarWindow, TheMarkSurvivesTheProgramTableBeingFilledAgain) {
  Ts().Para[4] = Program(0x1, true, {8, 0});
  ShowMonth(5, 2013);
  DoubleClickCanvasDay(5);
  // Refilling the table must reapply the mark colour and keep row 5's program number.
  FillPrgTableTS(); // as after a read or a file load
  EXPECT_EQ(ProgramMark(5), MarkedProgramColour(0));
  EXPECT_EQ(ui::ValueAsInt(Cell(TS_PRG_TABLE, 1, 5).value), 5);
  DoubleClickCanvasDay(5);
  EXPECT_EQ(ProgramMark(5), kWhite);
}

TEST_F(CalendarWindow, AMarkOutsideTheTableIsRefused) {
  ShowMonth(5, 2013);
  MarkDayTS(5);
  // Each refused day removes the existing mark. The loop then re-marks day 5 so the next value is
  // again tried against a mark.
  for (const int day : {0, -3, 32, 400}) {
    MarkDayTS(day);
    EXPECT_EQ(TsTab().g_selectedDay, 0) << day; // the old mark goes, no new one comes
    MarkDayTS(5);
  }
}

TEST_F(CalendarWindow, ALogicChannelCommitStoresTheChannelAndMarksNewDataButNotUnsaved) {
  for (int i = 0; i < 4; ++i) {
    // Each channel on a time switch and tab of its own.
    const TsData fresh;
    const TsTabState freshTab;
    ui::SetCtrlVal(Panel(), g_channelCtrl[i], 40 + i);
    ui::DispatchCtrlEvent(Panel(), g_channelCtrl[i], ui::EVENT_VAL_CHANGED, 0, 0);
    // A value change alone stores nothing and raises no flag.
    EXPECT_EQ(TsTab().g_new_pc_data, 0) << "only a commit counts";
    ui::DispatchCtrlEvent(Panel(), g_channelCtrl[i], ui::EVENT_COMMIT, 0, 0);
    const ParaEntry entry = GetParaLogicChannel(i);
    // The commit stores the control's value as text with status 0 and raises the new-data flag,
    // but not needtosave.
    EXPECT_EQ(entry.id, 0xC0A + i);
    EXPECT_EQ(ParaValueText(entry), std::to_string(40 + i));
    EXPECT_EQ(entry.status, 0);
    EXPECT_EQ(TsTab().g_new_pc_data, 1);
    EXPECT_EQ(Win().needtosave, 0);
    for (int other = 0; other < 4; ++other) {
      if (other != i) {
        EXPECT_EQ(ParaValueText(GetParaLogicChannel(other)), "") << other;
      }
    }
  }
}

TEST_F(CalendarWindow, InitShowsThisMonthInTheChannelColoursWithEmptyPrograms) {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Slot 3 holds a program before init so that its clearing can be seen.
  Ts().Para[3] = Program(0x1, true, {1, 0}); // what the empty store does not hold
  initGuiTS();
  int index = -1;
  int year = 0;
  ui::GetCtrlIndex(Panel(), TS_MONTH_RING, index);
  ui::GetCtrlVal(Panel(), TS_YEAR, year);
  // The ring's index is zero-based like tm_mon, and tm_year counts from 1900.
  EXPECT_EQ(index, today.tm_mon);
  EXPECT_EQ(year, today.tm_year + 1900);
  EXPECT_EQ(TsTab().g_maxDay, DaysOfMonthTS(today.tm_mon + 1, today.tm_year + 1900));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(testbed::WindowTestBed::Attribute(Panel(), g_channelCtrl[c], ui::ATTR_TEXT_BGCOLOR),
              g_channelColour[c]);
  }
  // After init, slot 3 has no channels and ends on 31 December, the same defaults an empty store
  // gives.
  EXPECT_EQ(Ts().Para[3].channels, 0);
  EXPECT_EQ(Ts().Para[3].endMonth, 12);
  EXPECT_EQ(Ts().Para[3].endDay, 31);
  ParaEntry number{};
  GetParaFromPrgList(&number, 49, PRG_NUMBER);
  // Entry 49's number field reads 50, as entries are numbered from 1.
  EXPECT_EQ(ParaValueText(number), "50");
}
