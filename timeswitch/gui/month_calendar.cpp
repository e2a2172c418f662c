/*
 * Shows a month on the time-switch tab: the calendar table holds day numbers and weekday names,
 * and the canvas draws a separator and the channel timeline for each day from EvaluateDayTS and
 * DayTimelineLines. Changing the month ring or the year redraws the month. A double click on the
 * canvas or the table turns a pixel offset into a day and marks that day together with its
 * programs in the program table. The selection lives in TsTab (g_selectedDay, g_selectedDayPrg,
 * g_maxDay). The logic channel controls write their value into the store and set g_new_pc_data.
 */
#include "timeswitch/gui/month_calendar.h"

#include <ctime>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

constexpr int kCalendarRows = 31;
// The column titles above the calendar's rows; the canvas starts level with row 1.
constexpr int kCalendarTitleHeight = 18;
// Our canvas is painted white under its drawings.
constexpr int kCanvasBackground = ui::VAL_WHITE;

int ReadInt(int panel, int control) {
  int value = 0;
  ui::GetCtrlVal(panel, control, value);
  return value;
}

void SetCellBackground(int panel, int control, ui::CellPoint cell, int colour) {
  ui::SetTableCellColours(panel, control, cell, ui::VAL_BLACK, colour);
}

void DrawLine(int panel, const CanvasLine &line) {
  ui::SetCtrlAttribute(panel, TS_CANVAS, ui::ATTR_PEN_COLOR, line.colour);
  ui::CanvasDrawLine(panel, TS_CANVAS, line.x1, line.y1, line.x2, line.y2);
}

// Program n sits in row n+1 of the program table. Clearing the selection here lets the next
// MarkDayTS start fresh.
void UnmarkDay(int panel) {
  TsTabState &tab = TsTab();
  SetCellBackground(panel, TS_CALENDAR_TABLE, {1, tab.g_selectedDay}, ui::VAL_WHITE);
  for (int i = 0; i < tab.g_selectedDayPrgCnt; ++i) {
    SetCellBackground(panel, TS_PRG_TABLE, {1, tab.g_selectedDayPrg[i] + 1}, ui::VAL_WHITE);
  }
  tab.g_selectedDay = 0;
  tab.g_selectedDayPrgCnt = 0;
}

// A double click that names a day of the month shown marks it.
void MarkClickedDay(int offsetInRows) {
  if (offsetInRows < 0) {
    return;
  }
  // Each row is kCalendarRowHeight pixels high and day 1 starts at offset 0; with a height h, an
  // offset of 2h+3 gives day 3.
  const int day = offsetInRows / kCalendarRowHeight + 1;
  // g_maxDay comes from the last UpdateCalendarTS, so clicks below the month's last day are
  // ignored.
  if (day <= TsTab().g_maxDay) {
    MarkDayTS(day);
  }
}

} // namespace

void initGuiTS() {
  const int panel = Win().timeswitch_handleG;
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // tm_mon runs from 0 to 11 and is used as the ring's index; tm_year counts from 1900.
  ui::SetCtrlIndex(panel, TS_MONTH_RING, today.tm_mon);
  ui::SetCtrlVal(panel, TS_YEAR, today.tm_year + 1900);
  for (int c = 0; c < 4; ++c) {
    ui::SetCtrlAttribute(panel, g_channelCtrl[c], ui::ATTR_TEXT_BGCOLOR, g_channelColour[c]);
  }
  UpdateCalendarTS();
  // Our table has no built-in context menu to hide.
  SetParaFromPrgList(false);
}

void UpdateCalendarTS() {
  const int panel = Win().timeswitch_handleG;
  const int month = ReadInt(panel, TS_MONTH_RING);
  const int year = ReadInt(panel, TS_YEAR);
  const int lastDay = DaysOfMonthTS(month, year);
  if (lastDay == 0) {
    return; // no month chosen: nothing to show
  }
  TsTab().g_maxDay = lastDay;
  // The weekday of the 1st is advanced once per day and wrapped before use, so 0 and 6 pick the
  // weekend colour.
  int w = GetWeekdayTS(1, month, year);
  ui::CanvasClear(panel, TS_CANVAS);
  ui::CanvasStartBatchDraw(panel, TS_CANVAS);
  for (int d = 1; d <= lastDay; ++d) {
    w %= 7;
    // DrawDayTimelineTS changes the pen width for every day, so the width is set back to 1 before
    // each separator.
    ui::SetCtrlAttribute(panel, TS_CANVAS, ui::ATTR_PEN_WIDTH, 1);
    DrawLine(panel, DaySeparatorLine(d));
    ui::SetTableCellVal(panel, TS_CALENDAR_TABLE, {1, d}, int64_t{d});
    // Only the first three characters of the day's name are shown.
    ui::SetTableCellVal(panel, TS_CALENDAR_TABLE, {2, d}, std::string(g_dayName[static_cast<size_t>(w)], 3));
    SetCellBackground(panel, TS_CALENDAR_TABLE, {2, d}, w == 0 || w == 6 ? kWeekendColour : ui::VAL_WHITE);
    DrawDayTimelineTS(w, d, month);
    ++w;
  }
  ui::CanvasEndBatchDraw(panel, TS_CANVAS);
  // Rows past the month's last day are blanked, so a shorter month shows no days left over from
  // the previous one.
  for (int row = lastDay + 1; row <= kCalendarRows; ++row) {
    ui::SetTableCellVal(panel, TS_CALENDAR_TABLE, {1, row}, int64_t{0});
    ui::SetTableCellVal(panel, TS_CALENDAR_TABLE, {2, row}, std::string());
    SetCellBackground(panel, TS_CALENDAR_TABLE, {2, row}, ui::VAL_WHITE);
  }
}

void DrawDayTimelineTS(int weekday, int day, int month) {
  const int panel = Win().timeswitch_handleG;
  const std::vector<ChannelStep> steps = EvaluateDayTS(weekday, day, month);
  ui::SetCtrlAttribute(panel, TS_CANVAS, ui::ATTR_PEN_WIDTH, kChannelPenWidth);
  for (const CanvasLine &line : DayTimelineLines(day, steps, kCanvasBackground)) {
    DrawLine(panel, line);
  }
}

void MarkDayTS(int day) {
  const int panel = Win().timeswitch_handleG;
  TsTabState &tab = TsTab();
  int oldDay = 0;
  if (tab.g_selectedDay != 0) {
    oldDay = tab.g_selectedDay;
    UnmarkDay(panel);
  }
  // A day outside the table's rows has no cell to mark.
  if (day == oldDay || day < 1 || day > kCalendarRows) {
    return;
  }
  SetCellBackground(panel, TS_CALENDAR_TABLE, {1, day}, kMarkedDayColour);
  tab.g_selectedDay = day;
  const std::vector<uint8_t> programs =
      ProgramsOfDayTS(day, ReadInt(panel, TS_MONTH_RING), ReadInt(panel, TS_YEAR));
  // The programs are kept in the tab so that UnmarkDay can whiten their rows later; each row's
  // colour depends on its position in the list.
  tab.g_selectedDayPrgCnt = static_cast<int>(programs.size());
  for (int i = 0; i < tab.g_selectedDayPrgCnt; ++i) {
    tab.g_selectedDayPrg[i] = programs[i];
    SetCellBackground(panel, TS_PRG_TABLE, {1, programs[i] + 1}, MarkedProgramColour(i));
  }
}

int HandleMonthRing(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_VAL_CHANGED) {
    UpdateCalendarTS();
  }
  return 0;
}

int HandleNumericYear(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_VAL_CHANGED) {
    UpdateCalendarTS();
  }
  return 0;
}

int HandleCanvasArea(int panel, int control, int event, void *, int eventData1, int) {
  if (event != ui::EVENT_LEFT_DOUBLE_CLICK) {
    return 0;
  }
  // eventData1 is the click's vertical pixel; the canvas top is level with row 1 of the table.
  const auto canvas = ui::ControlDescriptionOf(panel, control);
  if (canvas) {
    MarkClickedDay(eventData1 - canvas->y);
  }
  return 0;
}

int HandleCalendarTable(int panel, int control, int event, void *, int eventData1, int eventData2) {
  if (event != ui::EVENT_LEFT_DOUBLE_CLICK) {
    return 0;
  }
  const auto table = ui::ControlDescriptionOf(panel, control);
  int rows = 0;
  ui::GetNumTableRows(panel, control, rows);
  if (!table) {
    return 0;
  }
  // Rows start below the title strip, so a click must lie within the table's width and within rows
  // times row height below that line.
  const int top = table->y + kCalendarTitleHeight;
  const bool inside = eventData2 >= table->x && eventData2 < table->x + table->width && eventData1 >= top &&
                      eventData1 < top + rows * kCalendarRowHeight;
  if (inside) {
    MarkClickedDay(eventData1 - top);
  }
  return 0;
}

int HandleLogicChannel(int panel, int control, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    if (g_channelCtrl[i] != control) {
      continue;
    }
    ParaEntry entry{};
    // The channel's position among the four controls selects its parameter id.
    entry.id = TS_LOGIC_CHANNEL_A + i;
    const std::string value = std::to_string(ReadInt(panel, control));
    // At most size−1 characters are copied into the zeroed entry, so the text stays terminated.
    value.copy(entry.value, sizeof entry.value - 1);
    entry.status = 0;
    SetParaLogicChannel(entry);
    // Marks the tab as holding data the controller has not received yet.
    TsTab().g_new_pc_data = 1;
  }
  return 0;
}

void RegisterMonthCalendarCallbacks() {
  // Each handler is registered under the name the controls' callbacks are looked up by.
  ui::RegisterCtrlCallback("HandleMonthRing", HandleMonthRing);
  ui::RegisterCtrlCallback("HandleNumericYear", HandleNumericYear);
  ui::RegisterCtrlCallback("HandleCanvasArea", HandleCanvasArea);
  ui::RegisterCtrlCallback("HandleCalendarTable", HandleCalendarTable);
  ui::RegisterCtrlCallback("HandleLogicChannel", HandleLogicChannel);
}
