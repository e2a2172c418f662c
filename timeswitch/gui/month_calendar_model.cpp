/*
 * Computes what the month calendar shows, without touching the window. EvaluateDayTS and
 * ProgramsOfDayTS both drive the shared switch-program evaluator in Ts(). Each holds the evaluator
 * it takes, writes the day into datum_zeit, calls selectSwitchProgram and reads the selection
 * back. EvaluateDayTS then replays each selected program at its own time through
 * excuteCurrentSwitchProgram. DayTimelineLines turns the resulting steps into coloured bars, while
 * the weekday and month length come from plain arithmetic.
 */
#include "timeswitch/gui/month_calendar_model.h"

#include "timeswitch/core/switch_evaluator.h"
#include "timeswitch/core/ts_data.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

// The evaluator's day at 00:00:00.
void SetDay(RTC_DateTime &when, int weekday, int day, int month) {
  when.day = static_cast<uint8_t>(day);
  when.month = static_cast<uint8_t>(month);
  // The evaluator's weekday is one higher than the calendar's, so calendar Sunday 0 is written as
  // 1.
  when.weekday = weekday + 1;
  when.hour = 0;
  when.minute = 0;
  when.second = 0;
}

std::vector<uint8_t> RemainingSelection() {
  uint8_t indexes[PRG_COUNT] = {};
  uint8_t count = 0;
  getSelectedSwitchPrg(indexes, &count);
  // The count is clamped to PRG_COUNT, so a larger count can never read past the array.
  return {indexes, indexes + (count <= PRG_COUNT ? count : PRG_COUNT)};
}

} // namespace

int GetWeekdayTS(int day, int month, int year) {
  if (month < 1 || month > 12) {
    return -1;
  }
  // Worked example for 1 January 2024: w = 124, plus 31 gives 155, plus offset 0, minus 1 for a
  // leap January gives 154, plus day 1 gives 155, and 155 % 7 = 1 (Monday).
  int w = year - 1900;
  w += w / 4;
  w += g_monthOffset[month - 1];
  if ((month == 1 || month == 2) && year % 4 == 0) {
    w -= 1;
  }
  w += day;
  return w % 7;
}

int DaysOfMonthTS(int month, int year) {
  switch (month) {
  case 2:
    return year % 4 == 0 ? 29 : 28;
  case 4:
  case 6:
  case 9:
  case 11:
    return 30;
  default:
    return month >= 1 && month <= 12 ? 31 : 0;
  }
}

std::vector<ChannelStep> EvaluateDayTS(int weekday, int day, int month) {
  // A redraw at the end of a transfer (timer thread) and a double click on a day (window thread).
  TsData &ts = Ts();
  TsTabState &tab = TsTab();
  // Held until the function returns, which covers every write to datum_zeit and every evaluator
  // call below.
  const auto evaluator = ts.TakeEvaluator();
  SetDay(ts.datum_zeit, weekday, day, month);
  tab.RTC_ChannelsG = 0; // every day starts with all channels off
  selectSwitchProgram();
  // Evaluated at 00:00:00 from an all-off mask, this gives the first step, the channels at
  // midnight.
  tab.RTC_ChannelsG = excuteCurrentSwitchProgram(0);
  std::vector<ChannelStep> steps{{0, 0, 0, tab.RTC_ChannelsG}};
  const std::vector<uint8_t> remaining = RemainingSelection();
  for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) { // earliest first
    const SwitchProgram &program = ts.Para[*it];
    ts.datum_zeit.hour = program.hour;
    ts.datum_zeit.minute = program.minute;
    ts.datum_zeit.second = program.second;
    // Each program is evaluated with the mask reached so far, and the mask it returns becomes the
    // new one.
    tab.RTC_ChannelsG = excuteCurrentSwitchProgram(tab.RTC_ChannelsG);
    steps.push_back({program.hour, program.minute, program.second, tab.RTC_ChannelsG});
  }
  return steps;
}

std::vector<CanvasLine> DayTimelineLines(int day, const std::vector<ChannelStep> &steps, int offColour) {
  std::vector<CanvasLine> lines;
  // Starting at minus 120 keeps a step at t = 0 from being short, since -120 + 120 > 0 is false.
  int lastOn[4] = {-kShortSwitchSeconds, -kShortSwitchSeconds, -kShortSwitchSeconds, -kShortSwitchSeconds};
  int lastOff[4] = {-kShortSwitchSeconds, -kShortSwitchSeconds, -kShortSwitchSeconds, -kShortSwitchSeconds};
  for (const ChannelStep &step : steps) {
    const int t = step.hour * 3600 + step.minute * 60 + step.second;
    // For example, 13:45 gives x = 390 + 22 = 412, and the seconds are dropped.
    const int x = TimeOfDayX(step.hour, step.minute);
    for (int c = 0; c < 4; ++c) {
      // Each channel gets its own 3-pixel band, matching kChannelPenWidth. Day 2, channel C (c =
      // 2) gives y = 13 + 1 + 6 = 20.
      const int y = kCalendarRowHeight * (day - 1) + 1 + 3 * c;
      const bool on = (step.channels & (1u << c)) != 0;
      // A return to the other state within two minutes would vanish in one pixel: mark it.
      const bool shortSwitch = (on ? lastOff[c] : lastOn[c]) + kShortSwitchSeconds > t;
      const int colour = on ? g_channelColour[c] : offColour;
      if (shortSwitch) {
        // The tick is one pixel in the channel colour's inverse; for channel A, 0xFFFF80 ^
        // 0xFFFFFF = 0x00007F.
        lines.push_back({x, y, x + 1, y, g_channelColour[c] ^ 0xFFFFFF});
        lines.push_back({x + 1, y, kDayWidth, y, colour});
      } else {
        lines.push_back({x, y, kDayWidth, y, colour});
      }
      (on ? lastOn[c] : lastOff[c]) = t;
    }
  }
  return lines;
}

CanvasLine DaySeparatorLine(int day) {
  // The last pixel of the day's row; day 1 gives y = 12.
  const int y = kCalendarRowHeight * day - 1;
  return {0, y, kDayWidth, y, kDaySeparatorColour};
}

std::vector<uint8_t> ProgramsOfDayTS(int day, int month, int year) {
  const int weekday = GetWeekdayTS(day, month, year);
  if (weekday < 0) {
    return {};
  }
  TsData &ts = Ts();
  const auto evaluator = ts.TakeEvaluator();
  SetDay(ts.datum_zeit, weekday, day, month);
  // The year is stored as a byte counted from 2000. EvaluateDayTS leaves it as it is.
  ts.datum_zeit.year = static_cast<uint8_t>(year - 2000);
  selectSwitchProgram();
  return RemainingSelection();
}
