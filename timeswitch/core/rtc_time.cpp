#include "timeswitch/core/rtc_time.h"

#include <algorithm>

namespace {
constexpr uint32_t kHoursPerDay = 24;
constexpr uint32_t kDaysPerYear = 365;
constexpr uint32_t kDaysPerCycle = 1461; // four years, one of them a leap year

bool IsLeapYear(uint32_t yearsSince2000) {
  return (2000 + yearsSince2000) % 4 == 0;
}
} // namespace

int32_t RTC_ConvertTimeToLong(RTC_DateTime time) {
  const uint32_t month = std::clamp<uint32_t>(time.month, 1, 12);
  // The cycle's first year is the leap year: year x 1461 / 4 is short by its leap day, which step 3
  // adds back for every date after its February.
  uint32_t days = uint32_t{time.year} * kDaysPerCycle / 4;
  days += RTC_MonthStart[month - 1] + uint32_t{time.day} - 1;
  if (!(IsLeapYear(time.year) && month <= 2)) {
    days += 1;
  }
  return static_cast<int32_t>(days * kHoursPerDay + time.hour);
}

RTC_DateTime RTC_ConvertLongToTime(uint32_t hours) {
  RTC_DateTime time{};
  time.hour = static_cast<uint8_t>(hours % kHoursPerDay);
  const uint32_t days = hours / kHoursPerDay;
  uint8_t year = static_cast<uint8_t>(4 * (days / kDaysPerCycle));
  uint32_t dayOfCycle = days % kDaysPerCycle; // 0 is 1 January of the cycle's leap year
  if (dayOfCycle >= 59) {
    dayOfCycle -= 1; // as if the leap year had 365 days; 29 February becomes day 58 again
    year = static_cast<uint8_t>(year + dayOfCycle / kDaysPerYear);
    if (IsLeapYear(year) && dayOfCycle == 58) {
      time.year = year;
      time.month = 2;
      time.day = 29;
      return time;
    }
  }
  const uint32_t dayOfYear = dayOfCycle % kDaysPerYear;
  uint8_t month = 0;
  while (month < 12 && RTC_MonthStart[month] <= dayOfYear) {
    ++month;
  }
  time.year = year;
  time.month = month;
  time.day = static_cast<uint8_t>(dayOfYear - RTC_MonthStart[month - 1] + 1);
  return time;
}
