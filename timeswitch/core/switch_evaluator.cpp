/*
 * Models one day of the time switch on the current TsData's Para and datum_zeit.
 * selectSwitchProgram fills aubSelectedPrgG with the day's programs, latest time first, and sets
 * ubSelectedPrgCntG. excuteCurrentSwitchProgram then takes due programs from the end of that
 * array, which holds the earliest times. getSelectedSwitchPrg reports what is still left. So a
 * selection has to come before the executions that consume it.
 */
#include "timeswitch/core/switch_evaluator.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "timeswitch/core/ts_data.h"

namespace {

// Selector 8 covers weekdays 2 to 6 and selector 9 covers 7 and 1. A weekday of 0 passes only
// selector 0.
bool RunsOnWeekday(DaySelector days, int32_t weekday) {
  return days == 0 || (days == 8 && weekday >= 2 && weekday <= 6) ||
         (days == 9 && (weekday == 7 || weekday == 1)) || days == weekday;
}

bool RunsOnDate(const SwitchProgram &program, uint32_t dateKey) {
  const uint32_t start = RTC_DateKey(program.startMonth, program.startDay);
  const uint32_t end = RTC_DateKey(program.endMonth, program.endDay);
  if (start <= end) {
    return start <= dateKey && dateKey <= end;
  }
  // Both ends count. With a start of 1201 and an end of 0131, 15 December and 10 January pass, and
  // June fails.
  return dateKey >= start || dateKey <= end; // the window runs over the year end
}

uint32_t SelectedTimeKey(const TsData &ts, int position) {
  return ProgramTimeKey(ts.Para[ts.aubSelectedPrgG[position]]);
}
} // namespace

void selectSwitchProgram() {
  TsData &ts = Ts();
  const uint32_t dateKey = RTC_DateKey(ts.datum_zeit.month, ts.datum_zeit.day);
  int count = 0;
  uint8_t best = 0;
  for (int i = 0; i < PRG_COUNT; ++i) {
    const SwitchProgram &program = ts.Para[i];
    // best starts at 0, so programs of priority 0 still qualify. Empty programs (channels 0) never
    // do.
    if (program.channels == 0 || program.priority < best) {
      continue;
    }
    if (!RunsOnWeekday(program.days, ts.datum_zeit.weekday) || !RunsOnDate(program, dateKey)) {
      continue;
    }
    if (program.priority > best) {
      // A stronger program drops every weaker one for the whole day, on all channels.
      best = program.priority;
      // Resetting the count lets the stronger program overwrite the earlier entries. Programs of
      // equal priority are appended after it.
      count = 0;
    }
    ts.aubSelectedPrgG[count++] = static_cast<uint8_t>(i);
  }
  // Latest first and stable, so that among programs of one time the highest index comes last.
  for (int i = count - 1; i >= 0; --i) {
    for (int j = 1; j <= i; ++j) {
      // Only a strictly earlier time swaps, so programs with equal times keep their ascending
      // index order.
      if (SelectedTimeKey(ts, j - 1) < SelectedTimeKey(ts, j)) {
        std::swap(ts.aubSelectedPrgG[j - 1], ts.aubSelectedPrgG[j]);
      }
    }
  }
  ts.ubSelectedPrgCntG = static_cast<int8_t>(count);
}

LogicChannelMask excuteCurrentSwitchProgram(LogicChannelMask mask) {
  TsData &ts = Ts();
  const uint32_t now = RTC_TimeKey(ts.datum_zeit.hour, ts.datum_zeit.minute, ts.datum_zeit.second);
  std::optional<uint32_t> lastOff;
  // Each due program leaves the selection and does not return until the next selectSwitchProgram.
  while (ts.ubSelectedPrgCntG > 0 && SelectedTimeKey(ts, ts.ubSelectedPrgCntG - 1) <= now) {
    const SwitchProgram &program = ts.Para[ts.aubSelectedPrgG[--ts.ubSelectedPrgCntG]];
    const uint32_t time = ProgramTimeKey(program);
    // Say program 7 (off) and program 3 (on) are both at 08:00. Program 7 is taken first, and
    // program 3 is then skipped. With the states the other way round, the off comes last. Either
    // way, off wins at a shared time.
    if (lastOff == time) {
      continue; // an off program has closed this time
    }
    if (program.state == 0) {
      lastOff = time;
    }
    // Only the program's channel bits change. With mask 0101 and channels 0011, on gives 0111 and
    // off gives 0100.
    mask = static_cast<LogicChannelMask>((mask & ~program.channels) |
                                         (program.state != 0 ? program.channels : 0));
  }
  return mask;
}

void getSelectedSwitchPrg(uint8_t *programIndexes, uint8_t *count) {
  const TsData &ts = Ts();
  const int remaining = std::max<int>(ts.ubSelectedPrgCntG, 0);
  if (count != nullptr) {
    *count = static_cast<uint8_t>(remaining);
  }
  if (programIndexes != nullptr) {
    // The indexes are copied from the start of the array, latest first. The buffer must hold up to
    // 50.
    std::copy_n(ts.aubSelectedPrgG, remaining, programIndexes);
  }
}
