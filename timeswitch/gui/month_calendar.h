#pragma once
// The month calendar of the time-switch tab: a table with one row per day and a canvas beside it on
// which each day's row shows how the switch programs switch the four logic channels; a double click
// on a day marks it and colours the numbers of its programs in the program table. Also the tab's
// start-up preparation and the logic-channel controls.
#include <cstdint>

#include "timeswitch/core/switch_program.h"
#include "timeswitch/gui/month_calendar_model.h"

// Controls of the time-switch panel that the calendar uses.
enum TimeSwitchCalendarControl : int {
  TS_PRG_TABLE = 11,
  TS_MONTH_RING = 14,
  TS_YEAR = 15,
  TS_CANVAS = 16,
  TS_CALENDAR_TABLE = 19,
};

// The logic-channel controls A to D.
inline constexpr int g_channelCtrl[4] = {18, 8, 9, 10};

// Prepares the tab once at window start-up: this month and year, the channel colours, the calendar,
// and Para from the (empty) program store.
void initGuiTS();

// Redraws calendar and canvas for the month and year of the month ring and the year control. May run
// on the timer thread at the end of a transfer.
void UpdateCalendarTS();

// Draws one day's row of the canvas (weekday 0 Sunday to 6 Saturday).
void DrawDayTimelineTS(int weekday, int day, int month);

// Marks a day and colours its programs in the program table; the marked day again unmarks it.
void MarkDayTS(int day);

int HandleMonthRing(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleNumericYear(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Double click: event data 1 is the mouse's y on the panel.
int HandleCanvasArea(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Double click: event data 1 and 2 are the mouse's y and x on the panel.
int HandleCalendarTable(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
int HandleLogicChannel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Binds the callbacks above to their names in the panel file.
void RegisterMonthCalendarCallbacks();
