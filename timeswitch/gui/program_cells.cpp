/*
 * Turns a switch program's fields into the program table's cell texts and checks edited texts back
 * into the fields. CheckCellText first rejects texts longer than kCellTextMax. It then hands the
 * text to one rule per column, and each rule either rejects without touching the program, or sets
 * the field and says whether the text keeps its typed form or is rewritten. LeadingNumber,
 * DateText, TimeText and DaysText are shared by the rules and by PrgCellText, so a rewritten text
 * matches what the table shows when filled.
 */
#include "timeswitch/gui/program_cells.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text/text.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

// The decimal number at the start of a text: blanks, an optional sign, digits. None without a digit.
// Large numbers are held at a bound far beyond every field's range.
std::optional<long> LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  const size_t first = i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Clamping at 1000000 keeps value * 10 from overflowing, however many digits are typed.
    value = std::min(value * 10 + (text[i] - '0'), 1000000L);
  }
  if (i == first) {
    return std::nullopt;
  }
  // Examples: " +7" gives 7, "-5" gives -5, "12ab" gives 12, and "ab" gives none.
  return negative ? -value : value;
}

bool InRange(const std::optional<long> &value, long low, long high) {
  return value && *value >= low && *value <= high;
}

std::string Upper(std::string text) {
  for (char &c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::string DateText(int day, int month) {
  char text[24];
  if (month >= 1 && month <= 12) {
    // g_monthName is indexed by month 1 to 12, and index 0 is not a month (CheckDate's search
    // starts after it).
    std::snprintf(text, sizeof text, "%d.%s", day, g_monthName[static_cast<size_t>(month)]);
  } else {
    std::snprintf(text, sizeof text, "%d.%d", day, month); // only a program file can hold such a month
  }
  return text;
}

std::string TimeText(int hour, int minute, int second) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

std::string DaysText(DaySelector days) {
  // Selector 0 means every day, and 1 to the number of day names picks g_dayName[days - 1].
  if (days == 0) {
    return kEveryDayName;
  }
  if (days >= 1 && days <= static_cast<DaySelector>(g_dayName.size())) {
    return g_dayName[static_cast<size_t>(days - 1)];
  }
  return std::to_string(days); // only a program file can hold such a selector
}

// References into the program, so CheckDate writes whichever day and month pair its column names.
struct DateRef {
  uint8_t &day;
  uint8_t &month;
};

DateRef DateOf(SwitchProgram &program, int column) {
  if (column == PRG_COL_START) {
    return {program.startDay, program.startMonth};
  }
  return {program.endDay, program.endMonth};
}

CellCheck CheckChannels(SwitchProgram &program, std::string &text) {
  // An empty cell clears all channels and shows "----".
  if (text.empty()) {
    program.channels = 0;
    text = FormatChannelLetters(0);
    return CELL_REWRITTEN;
  }
  // More than four characters cannot be valid, since each of the four letters may appear once.
  if (text.size() > 4) {
    return CELL_REJECTED;
  }
  // Upper-casing lets "ca" through, and the text is then rewritten to "A-C-".
  const int32_t mask = ParseChannelLetters(Upper(text));
  if (mask < 0) {
    return CELL_REJECTED;
  }
  program.channels = static_cast<LogicChannelMask>(mask);
  text = FormatChannelLetters(program.channels);
  return CELL_REWRITTEN;
}

CellCheck CheckState(SwitchProgram &program, std::string &text) {
  using sk::text::EqualsIgnoringCase;
  // Only off or on in any case, 0 or 1 are taken, and the text becomes "Low" or "High".
  if (EqualsIgnoringCase(text, "off") || text == "0") {
    program.state = 0;
  } else if (EqualsIgnoringCase(text, "on") || text == "1") {
    program.state = 1;
  } else {
    return CELL_REJECTED;
  }
  text = PrgCellText(program, 0, PRG_COL_STATE);
  return CELL_REWRITTEN;
}

CellCheck CheckPriority(SwitchProgram &program, const std::string &text) {
  // A leading digit is required, so a blank or a sign is rejected here even though LeadingNumber
  // would accept it. Characters after the digits are ignored: "12x" sets priority 12 and is taken
  // as typed.
  if (text.empty() || !IsDigit(text[0])) {
    return CELL_REJECTED;
  }
  // A priority is one byte: a larger number would be stored as another priority than the one shown.
  const std::optional<long> priority = LeadingNumber(text);
  if (!InRange(priority, 0, 255)) {
    return CELL_REJECTED;
  }
  program.priority = static_cast<uint8_t>(*priority);
  return CELL_TAKEN;
}

CellCheck CheckDate(SwitchProgram &program, int column, std::string &text) {
  const DateRef date = DateOf(program, column);
  long day = 0;
  long month = 0;
  std::string rewritten;
  if (text.empty()) {
    const bool start = column == PRG_COL_START;
    // An empty start becomes day 1 of month 1, and an empty end day 31 of month 12.
    day = start ? 1 : 31;
    month = start ? 1 : 12;
    rewritten = DateText(static_cast<int>(day), static_cast<int>(month));
  } else if (text.size() == 4) { // MMDD
    const std::optional<long> m = LeadingNumber(std::string_view(text).substr(0, 2));
    const std::optional<long> d = LeadingNumber(std::string_view(text).substr(2, 2));
    if (!InRange(m, 1, 12) || !InRange(d, 1, 31)) {
      return CELL_REJECTED;
    }
    day = *d;
    month = *m;
    rewritten = DateText(static_cast<int>(day), static_cast<int>(month));
  } else if (text.size() >= 5) { // day.month
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
      return CELL_REJECTED;
    }
    const std::string dayPart = text.substr(0, dot);
    const size_t nextDot = text.find('.', dot + 1);
    const std::string monthPart =
        text.substr(dot + 1, nextDot == std::string::npos ? nextDot : nextDot - dot - 1);
    const auto found = std::find_if(g_monthName.begin() + 1, g_monthName.end(), [&](const char *name) {
      return sk::text::EqualsIgnoringCase(name, monthPart);
    });
    const std::optional<long> d = LeadingNumber(dayPart);
    if (found == g_monthName.end() || !InRange(d, 1, 31)) {
      return CELL_REJECTED;
    }
    day = *d;
    // The month number is the name's position in g_monthName.
    month = found - g_monthName.begin();
    rewritten = dayPart + "." + *found;
  } else {
    return CELL_REJECTED;
  }
  date.day = static_cast<uint8_t>(day);
  date.month = static_cast<uint8_t>(month);
  text = rewritten;
  return CELL_REWRITTEN;
}

CellCheck CheckDays(SwitchProgram &program, std::string &text) {
  if (text.size() == 1) {
    if (!IsDigit(text[0])) {
      return CELL_REJECTED;
    }
    // A single digit 0 to 9 is taken. A digit beyond the named days is shown as the number.
    program.days = text[0] - '0';
    text = DaysText(program.days);
    return CELL_REWRITTEN;
  }
  // Only the empty text gets here, since length 1 was handled above.
  if (text.size() < 2) {
    return CELL_REJECTED;
  }
  // Whole names only, compared without case; other texts of two or more characters are rejected.
  if (sk::text::EqualsIgnoringCase(text, kEveryDayName)) {
    program.days = 0;
    return CELL_TAKEN;
  }
  for (size_t k = 0; k < g_dayName.size(); ++k) {
    if (sk::text::EqualsIgnoringCase(text, g_dayName[k])) {
      program.days = static_cast<DaySelector>(k + 1);
      return CELL_TAKEN;
    }
  }
  return CELL_REJECTED;
}

// "hh:mm:ss" with the parts that are there (empty parts skipped), each exactly two digits.
CellCheck CheckColonTime(SwitchProgram &program, const std::string &text) {
  std::vector<int> parts;
  size_t start = 0;
  // The test uses <= so the part after the last colon is read. The final colon position is
  // text.size(), which makes start pass the end.
  while (start <= text.size()) {
    const size_t colon = std::min(text.find(':', start), text.size());
    const std::string part = text.substr(start, colon - start);
    if (!part.empty()) {
      if (part.size() != 2 || !IsDigit(part[0]) || !IsDigit(part[1])) {
        return CELL_REJECTED;
      }
      parts.push_back((part[0] - '0') * 10 + (part[1] - '0'));
    }
    start = colon + 1;
  }
  const int limits[] = {23, 59, 59};
  // Only 8-character texts arrive here. ":12::30:" yields two parts and sets hour 12 and minute
  // 30, while the second keeps its value.
  if (parts.empty() || parts.size() > 3) {
    return CELL_REJECTED;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] > limits[i]) {
      return CELL_REJECTED;
    }
  }
  uint8_t *fields[] = {&program.hour, &program.minute, &program.second};
  for (size_t i = 0; i < parts.size(); ++i) {
    *fields[i] = static_cast<uint8_t>(parts[i]);
  }
  return CELL_TAKEN;
}

CellCheck CheckTime(SwitchProgram &program, std::string &text) {
  if (text.empty()) {
    program.hour = program.minute = program.second = 0;
    text = TimeText(0, 0, 0);
    return CELL_REWRITTEN;
  }
  // For example, "073005" becomes 07:30:05 and is rewritten as "07:30:05".
  if (text.size() == 6) { // hhmmss
    const std::string_view typed(text);
    const std::optional<long> h = LeadingNumber(typed.substr(0, 2));
    const std::optional<long> m = LeadingNumber(typed.substr(2, 2));
    const std::optional<long> s = LeadingNumber(typed.substr(4, 2));
    if (!InRange(h, 0, 23) || !InRange(m, 0, 59) || !InRange(s, 0, 59)) {
      return CELL_REJECTED;
    }
    program.hour = static_cast<uint8_t>(*h);
    program.minute = static_cast<uint8_t>(*m);
    program.second = static_cast<uint8_t>(*s);
    text = TimeText(program.hour, program.minute, program.second);
    return CELL_REWRITTEN;
  }
  if (text.size() == 8) {
    // The colon form is taken as typed, without a rewrite.
    return CheckColonTime(program, text);
  }
  return CELL_REJECTED;
}

} // namespace

int32_t ParseChannelLetters(const std::string &text) {
  int32_t mask = 0;
  for (const char c : text) {
    // A dash stands for an unused channel and adds nothing, so "A-C" gives 5. A repeated letter
    // gives -1.
    if (c == '-') {
      continue;
    }
    if (c < 'A' || c > 'D') {
      return -1;
    }
    const int32_t bit = 1 << (c - 'A');
    if ((mask & bit) != 0) {
      return -1;
    }
    mask |= bit;
  }
  return mask;
}

std::string FormatChannelLetters(LogicChannelMask mask) {
  std::string text(4, '-');
  for (int k = 0; k < 4; ++k) {
    if ((mask & (1 << k)) != 0) {
      // Mask 5 (bits 0 and 2) gives "A-C-".
      text[static_cast<size_t>(k)] = "ABCD"[k];
    }
  }
  return text;
}

std::string PrgCellText(const SwitchProgram &program, int prgNumber, int column) {
  switch (column) {
  case PRG_COL_NUMBER:
    return std::to_string(prgNumber);
  case PRG_COL_CHANNELS:
    return FormatChannelLetters(program.channels);
  case PRG_COL_STATE:
    return program.state != 0 ? "High" : "Low";
  case PRG_COL_PRIORITY:
    return std::to_string(program.priority);
  case PRG_COL_START:
    return DateText(program.startDay, program.startMonth);
  case PRG_COL_END:
    return DateText(program.endDay, program.endMonth);
  case PRG_COL_DAYS:
    return DaysText(program.days);
  case PRG_COL_TIME:
    return TimeText(program.hour, program.minute, program.second);
  default:
    return {};
  }
}

int PrgStateColour(const SwitchProgram &program) {
  return program.state != 0 ? kStateOnColour : kStateOffColour;
}

CellCheck CheckCellText(SwitchProgram &program, int column, std::string &text) {
  // This bound applies before any column rule, so no rule sees a text longer than the table's
  // buffers.
  if (text.size() > kCellTextMax) {
    return CELL_REJECTED;
  }
  switch (column) {
  case PRG_COL_CHANNELS:
    return CheckChannels(program, text);
  case PRG_COL_STATE:
    return CheckState(program, text);
  case PRG_COL_PRIORITY:
    return CheckPriority(program, text);
  case PRG_COL_START:
  case PRG_COL_END:
    return CheckDate(program, column, text);
  case PRG_COL_DAYS:
    return CheckDays(program, text);
  case PRG_COL_TIME:
    return CheckTime(program, text);
  default:
    return CELL_REJECTED;
  }
}
