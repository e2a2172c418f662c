#pragma once
// A switch program as the controller keeps it (the PC copy of all 50 is Para, ts_data.h).
#include <cstdint>

#include "timeswitch/core/rtc_time.h"

// Bit 0 channel A ... bit 3 channel D.
using LogicChannelMask = uint8_t;

// 0 every day, 1 Sunday ... 7 Saturday, 8 Monday to Friday, 9 Saturday and Sunday; others match nothing.
using DaySelector = int32_t;

inline constexpr int PRG_COUNT = 50;
inline constexpr int PRG_FIELD_COUNT = 10;
inline constexpr int PRG_POSITION_COUNT = PRG_COUNT * PRG_FIELD_COUNT;

struct SwitchProgram {
  LogicChannelMask channels = 0; // 0: the program is empty and never runs
  uint8_t state = 0;             // 0 switches its channels off, anything else on
  DaySelector days = 0;
  uint8_t minute = 0;
  uint8_t hour = 0;
  uint8_t second = 0;
  uint8_t priority = 0; // larger is stronger
  uint8_t startDay = 0;
  uint8_t startMonth = 0;
  uint8_t endDay = 0;
  uint8_t endMonth = 0;
};

// The time key of a program, from its fields.
constexpr uint32_t ProgramTimeKey(const SwitchProgram &program) {
  return RTC_TimeKey(program.hour, program.minute, program.second);
}
