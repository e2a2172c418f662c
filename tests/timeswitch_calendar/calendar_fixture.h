#pragma once
// Programs for calendar tests and a look at a day's canvas row as the window paints it.
#include <cstdint>
#include <map>
#include <vector>

#include "timeswitch/core/program_store.h"
#include "timeswitch/core/switch_program.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace calendar_test {

struct At {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A program that runs all year.
inline SwitchProgram Program(LogicChannelMask channels, bool on, At at, int priority = 0,
                             DaySelector days = 0) {
  SwitchProgram program;
  program.channels = channels;
  program.state = on ? 1 : 0;
  program.days = days;
  program.hour = static_cast<uint8_t>(at.hour);
  program.minute = static_cast<uint8_t>(at.minute);
  program.second = static_cast<uint8_t>(at.second);
  program.priority = static_cast<uint8_t>(priority);
  program.startDay = 1;
  program.startMonth = 1;
  program.endDay = 31;
  program.endMonth = 12;
  return program;
}

// The colour of each x (0 to 719) of one pen line y after all lines are painted in order, -1 where
// nothing was painted. A line covers x1 up to but not including x2.
template <typename Line> std::vector<int> PaintedRow(const std::vector<Line> &lines, int y) {
  std::vector<int> row(kDayWidth, -1);
  for (const Line &line : lines) {
    if (line.y1 != y || line.y2 != y) {
      continue;
    }
    for (int x = line.x1; x < line.x2 && x < kDayWidth; ++x) {
      row[static_cast<size_t>(x)] = line.colour;
    }
  }
  return row;
}

// Runs of equal colour: {first x, colour}.
inline std::map<int, int> Runs(const std::vector<int> &row) {
  std::map<int, int> runs;
  for (size_t x = 0; x < row.size(); ++x) {
    if (x == 0 || row[x] != row[x - 1]) {
      runs[static_cast<int>(x)] = row[x];
    }
  }
  return runs;
}

// Pen line of channel c (0 A to 3 D) on a day's row.
constexpr int ChannelY(int day, int channel) {
  return kCalendarRowHeight * (day - 1) + 1 + 3 * channel;
}

constexpr int kYellow = g_channelColour[0];
constexpr int kWhite = 0xFFFFFF;

} // namespace calendar_test
