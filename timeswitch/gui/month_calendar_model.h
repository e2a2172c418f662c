#pragma once
// What the month calendar shows, without a window: weekdays, days of a month, each day's channel
// states from the switch-program evaluator and the lines that draw them, the programs of a day.
#include <cstdint>
#include <vector>

#include "timeswitch/core/switch_program.h"

inline constexpr int kCalendarRowHeight = 13; // pixels of a calendar row and of a day on the canvas
inline constexpr int kDayWidth = 720;         // pixels of a day on the canvas: 30 per hour
inline constexpr int kDaySeparatorColour = 0xE0E0E0;
inline constexpr int kWeekendColour = 0xFAC8C8;
inline constexpr int kMarkedDayColour = 0xFF0000;
inline constexpr int kChannelPenWidth = 3;
// Seconds within which a channel's return to its other state gets a tick in the inverse colour.
inline constexpr int kShortSwitchSeconds = 120;

// Channels A to D; also the background of the logic-channel controls.
inline constexpr int g_channelColour[4] = {0xFFFF80, 0x80FF80, 0xFF8080, 0x8080FF};
// Weekday offset of each month (1 to 12) for GetWeekdayTS.
inline constexpr int g_monthOffset[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};

// 0 Sunday ... 6 Saturday; agrees with the Gregorian calendar for 1901 to 2099. -1 for a month
// outside 1 to 12.
int GetWeekdayTS(int day, int month, int year);

// 28 to 31, every fourth year a leap year (as the controller counts); 0 for a month outside 1 to 12.
int DaysOfMonthTS(int month, int year);

// Canvas x of a time of day; seconds are not shown.
constexpr int TimeOfDayX(int hour, int minute) {
  return hour * 30 + minute / 2;
}

// The channels after the programs of one time of day.
struct ChannelStep {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  LogicChannelMask channels = 0;
  bool operator==(const ChannelStep &) const = default;
};

// One day's switching as the controller evaluates it (weekday 0 Sunday to 6 Saturday): the channels
// at 00:00:00, then after each further selected program, earliest first, one step per program. Leaves
// the day's last mask in the tab state's RTC_ChannelsG.
std::vector<ChannelStep> EvaluateDayTS(int weekday, int day, int month);

struct CanvasLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int colour = 0;
  bool operator==(const CanvasLine &) const = default;
};

// The bars (pen width kChannelPenWidth) that show the steps on day's row of the canvas, in drawing
// order: each step paints every channel from its time to the end of the day, so later steps paint
// over earlier ones.
std::vector<CanvasLine> DayTimelineLines(int day, const std::vector<ChannelStep> &steps, int offColour);

// The line under a day's row.
CanvasLine DaySeparatorLine(int day);

// The programs (indexes) that run on a date, in the evaluator's order (latest time first).
std::vector<uint8_t> ProgramsOfDayTS(int day, int month, int year);

// Background of the program-number cell of the i-th program (from 0) of the marked day.
constexpr int MarkedProgramColour(int i) {
  return ((255 - 4 * i) << 16) | ((255 - 5 * i) << 8) | (4 * i);
}
