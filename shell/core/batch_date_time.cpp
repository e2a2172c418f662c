/*
 * Reads the clock once and formats the local date as zero-padded month-day-year and the time as
 * hours:minutes:seconds, for setting the controller.
 */
#include "shell/core/batch_date_time.h"

#include <cstdio>
#include <ctime>

DateTimeTexts PcDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char dateText[32];
  char timeText[16];
  std::snprintf(dateText, sizeof dateText, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return {dateText, timeText};
}
