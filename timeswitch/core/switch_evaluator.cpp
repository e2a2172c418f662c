#include "timeswitch/core/switch_evaluator.h"

#include <algorithm>
#include <optional>
#include <utility>

SwitchProgram Para[PRG_COUNT] = {};
RTC_DateTime datum_zeit = {};

namespace {
uint8_t aubSelectedPrgG[PRG_COUNT] = {};
int8_t ubSelectedPrgCntG = 0;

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
  return dateKey >= start || dateKey <= end; // the window runs over the year end
}

uint32_t SelectedTimeKey(int position) {
  return ProgramTimeKey(Para[aubSelectedPrgG[position]]);
}
} // namespace

void selectSwitchProgram() {
  const uint32_t dateKey = RTC_DateKey(datum_zeit.month, datum_zeit.day);
  int count = 0;
  uint8_t best = 0;
  for (int i = 0; i < PRG_COUNT; ++i) {
    const SwitchProgram &program = Para[i];
    if (program.channels == 0 || program.priority < best) {
      continue;
    }
    if (!RunsOnWeekday(program.days, datum_zeit.weekday) || !RunsOnDate(program, dateKey)) {
      continue;
    }
    if (program.priority > best) {
      // A stronger program drops every weaker one for the whole day, on all channels.
      best = program.priority;
      count = 0;
    }
    aubSelectedPrgG[count++] = static_cast<uint8_t>(i);
  }
  // Latest first and stable, so that among programs of one time the highest index comes last.
  for (int i = count - 1; i >= 0; --i) {
    for (int j = 1; j <= i; ++j) {
      if (SelectedTimeKey(j - 1) < SelectedTimeKey(j)) {
        std::swap(aubSelectedPrgG[j - 1], aubSelectedPrgG[j]);
      }
    }
  }
  ubSelectedPrgCntG = static_cast<int8_t>(count);
}

LogicChannelMask excuteCurrentSwitchProgram(LogicChannelMask mask) {
  const uint32_t now = RTC_TimeKey(datum_zeit.hour, datum_zeit.minute, datum_zeit.second);
  std::optional<uint32_t> lastOff;
  while (ubSelectedPrgCntG > 0 && SelectedTimeKey(ubSelectedPrgCntG - 1) <= now) {
    const SwitchProgram &program = Para[aubSelectedPrgG[--ubSelectedPrgCntG]];
    const uint32_t time = ProgramTimeKey(program);
    if (lastOff == time) {
      continue; // an off program has closed this time
    }
    if (program.state == 0) {
      lastOff = time;
    }
    mask = static_cast<LogicChannelMask>((mask & ~program.channels) |
                                         (program.state != 0 ? program.channels : 0));
  }
  return mask;
}

void getSelectedSwitchPrg(uint8_t *programIndexes, uint8_t *count) {
  const int remaining = std::max<int>(ubSelectedPrgCntG, 0);
  if (count != nullptr) {
    *count = static_cast<uint8_t>(remaining);
  }
  if (programIndexes != nullptr) {
    std::copy_n(aubSelectedPrgG, remaining, programIndexes);
  }
}
