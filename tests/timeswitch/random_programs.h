/*
 * Overwrites every program in Ts().Para with values from a Mersenne Twister seeded by the caller.
 * The values are drawn in a fixed field order, so a given seed yields the same program set each
 * time. Each drawn value stays within the range its text field accepts.
 */
#pragma once
// Programs of valid field values for the tests, the same for a seed.
#include <random>

#include "timeswitch/core/switch_program.h"
#include "timeswitch/core/ts_data.h"

namespace tstest {

inline void RandomPrograms(unsigned seed) {
  std::mt19937 random(seed);
  // Builds a fresh distribution on each call; both bounds are inclusive.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (SwitchProgram &p : Ts().Para) {
    p.channels = static_cast<uint8_t>(pick(0, 15));
    p.state = static_cast<uint8_t>(pick(0, 1));
    p.days = pick(0, 9);
    p.hour = static_cast<uint8_t>(pick(0, 23));
    p.minute = static_cast<uint8_t>(pick(0, 59));
    p.second = static_cast<uint8_t>(pick(0, 59));
    p.priority = static_cast<uint8_t>(pick(0, 255));
    p.startMonth = static_cast<uint8_t>(pick(1, 12));
    // Days stop at 28 so that each month and day pair exists in every month, February included.
    p.startDay = static_cast<uint8_t>(pick(1, 28));
    p.endMonth = static_cast<uint8_t>(pick(1, 12));
    p.endDay = static_cast<uint8_t>(pick(1, 28));
  }
}

} // namespace tstest
