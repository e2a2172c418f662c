#pragma once
// Calendar time of the controller's clock and its count in whole hours since 2000-01-01 00:00.
#include <cstdint>

// The controller's clock record. Date and time each fill one group of four bytes, low byte first, so
// that they compare as plain numbers (see RTC_DateKey and RTC_TimeKey).
struct RTC_DateTime {
  uint8_t day = 0;   // 1 to 31
  uint8_t month = 0; // 1 to 12
  uint8_t year = 0;  // years since 2000
  uint8_t reserved1 = 0;
  uint8_t minute = 0;
  uint8_t hour = 0;
  uint8_t second = 0;
  uint8_t reserved2 = 0;
  int32_t weekday = 0; // 1 Sunday ... 7 Saturday; 0 not set
};

// The days before each month of a common year.
inline constexpr uint16_t RTC_MonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// month x 256 + day: dates of one year compare as plain numbers.
constexpr uint32_t RTC_DateKey(uint8_t month, uint8_t day) {
  return uint32_t{month} * 256u + day;
}

// hour x 65536 + minute x 256 + second: times of one day compare as plain numbers.
constexpr uint32_t RTC_TimeKey(uint8_t hour, uint8_t minute, uint8_t second) {
  return uint32_t{hour} * 65536u + uint32_t{minute} * 256u + second;
}

// Whole hours since 2000-01-01 00:00. Reads day, month, year and hour only. A month outside 1 to 12
// is taken as the nearest valid month, so no value can read outside the month table.
int32_t RTC_ConvertTimeToLong(RTC_DateTime time);

// The date and hour of a count of hours since 2000-01-01 00:00; minute, second and weekday are 0. Every
// year divisible by 4 counts as a leap year, which holds for 2000 to 2099; the year wraps in 8 bits.
RTC_DateTime RTC_ConvertLongToTime(uint32_t hours);
