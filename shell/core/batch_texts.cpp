/*
 * Takes apart the single-parameter texts and shifts date and time texts by whole hours. The
 * parsers check the fixed layout character by character and return a ParaText whose exitCode is
 * nonzero when the text is refused. ShiftDateTime goes through the RTC conversions, so a shift
 * over midnight or a month end carries into the date.
 */
#include "shell/core/batch_texts.h"

#include <cctype>
#include <cstdio>

#include "shell/core/exit_codes.h"
#include "timeswitch/core/rtc_time.h"

namespace {

// The group of a parameter number from its letter: p is 0, a to f are 0xA to 0xF.
int32_t GroupOf(char letter) {
  // Case is folded first, so "P" and "C" are accepted as well; any other letter gives -1.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower == 'p') {
    return 0;
  }
  if (lower >= 'a' && lower <= 'f') {
    return 0xA + (lower - 'a');
  }
  return -1;
}

// Reads text[2] to text[4] only; both callers have already made sure the text is at least five
// characters long.
bool ReadThreeHexDigits(const std::string &text, int32_t &number) {
  number = 0;
  for (std::size_t i = 2; i < 5; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) {
      return false;
    }
    number = number * 16 + (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return true;
}

ParaText Refused(int32_t exitCode) {
  ParaText refused;
  refused.exitCode = exitCode;
  return refused;
}

} // namespace

ParaText ParseWriteParaText(const std::string &text) {
  if (text.size() < 7 || GroupOf(text[0]) < 0) {
    return Refused(EXIT_PARAMETER_ERROR);
  }
  int32_t digits = 0;
  if (text[1] != '.' || text[5] != '=' || !ReadThreeHexDigits(text, digits)) {
    return Refused(EXIT_PORT_OPEN_FAILED);
  }
  ParaText parsed;
  parsed.value = text.substr(6);
  // A longer value does not fit into one frame.
  if (parsed.value.size() > kMaxWriteParaValue) {
    return Refused(EXIT_PARAMETER_ERROR);
  }
  // The group fills the top four bits: "c.1A3=5" gives 0xC << 12 | 0x1A3 = 0xC1A3.
  parsed.number = (GroupOf(text[0]) << 12) | digits;
  return parsed;
}

ParaText ParseReadParaText(const std::string &text) {
  if (text.size() != 5 || GroupOf(text[0]) < 0 || text[1] != '.') {
    return Refused(EXIT_PARAMETER_ERROR);
  }
  int32_t digits = 0;
  if (!ReadThreeHexDigits(text, digits)) {
    return Refused(EXIT_PORT_OPEN_FAILED);
  }
  ParaText parsed;
  parsed.number = (GroupOf(text[0]) << 12) | digits;
  return parsed;
}

DateTimeTexts ShiftDateTime(const DateTimeTexts &pc, int32_t offsetHours) {
  if (offsetHours == 0) {
    return pc;
  }
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  // Any single character may separate the fields; a field that does not parse stays 0.
  std::sscanf(pc.date.c_str(), "%d %c %d %c %d", &month, &separator, &day, &separator, &year);
  std::sscanf(pc.time.c_str(), "%d %c %d %c %d", &hour, &separator, &minute, &separator, &second);
  RTC_DateTime clock;
  clock.day = static_cast<uint8_t>(day);
  clock.month = static_cast<uint8_t>(month);
  // The RTC fields hold the year as an offset from 2000 in one byte.
  clock.year = static_cast<uint8_t>(year - 2000);
  clock.minute = static_cast<uint8_t>(minute);
  clock.hour = static_cast<uint8_t>(hour);
  clock.second = static_cast<uint8_t>(second);
  const int32_t hours = RTC_ConvertTimeToLong(clock) + offsetHours;
  const RTC_DateTime shifted = RTC_ConvertLongToTime(static_cast<uint32_t>(hours));
  char dateText[32];
  std::snprintf(dateText, sizeof dateText, "%02d-%02d-%d", shifted.month, shifted.day, shifted.year + 2000);
  char hourText[8];
  std::snprintf(hourText, sizeof hourText, "%02d", shifted.hour);
  // Only the hour is rebuilt; the ":mm:ss" part of the PC's text is appended as it was.
  const std::size_t colon = pc.time.find(':');
  return {dateText, hourText + (colon == std::string::npos ? std::string() : pc.time.substr(colon))};
}
