/*
 * Holds the basic helpers for log values: unpacking packed dates and millisecond times, three-way
 * comparisons of dates and times, lenient decimal reading, the event-filter check, and the fixed
 * labels and node names that new headers and config lists start from. The comparisons return -1, 0
 * or 1 through Sign.
 */
#include "logconv/core/log_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sk::logconv {
namespace {

int Sign(long long difference) {
  return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// Where the digits of a decimal start after blanks and an optional sign; npos without digits.
std::size_t DigitsStart(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
  }
  // Blanks alone, or a sign with no digit after it (for example " -x"), give npos.
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
    return std::string_view::npos;
  }
  return at;
}

} // namespace

CalDate UnpackLogDate(std::uint16_t packed) {
  CalDate date;
  // The low 7 bits hold the year past uwYearOffsetC, bits 7 to 10 the month and bits 11 to 15 the
  // day, with no range check. For example, 0x1A05 gives offset+5, month 4, day 3.
  date.year = static_cast<std::uint16_t>(uwYearOffsetC + (packed & 0x7F));
  date.month = static_cast<std::uint8_t>((packed >> 7) & 0xF);
  date.day = static_cast<std::uint8_t>(packed >> 11);
  return date;
}

TimeOfDay ConvertLong2Time(std::uint32_t milliseconds) {
  TimeOfDay time;
  // The hour is not reduced modulo 24: 90061001 ms gives 25 h 1 min 1 s 1 ms.
  time.hour = static_cast<std::uint8_t>(milliseconds / 3600000U);
  time.minute = static_cast<std::uint8_t>(milliseconds / 60000U % 60U);
  time.second = static_cast<std::uint8_t>(milliseconds / 1000U % 60U);
  time.millisecond = static_cast<std::uint16_t>(milliseconds % 1000U);
  return time;
}

int CompareCalDate(const CalDate &a, const CalDate &b) {
  if (a.year != b.year) {
    // The operands are widened before subtracting so the difference keeps its sign.
    return Sign(static_cast<long long>(a.year) - b.year);
  }
  if (a.month != b.month) {
    return Sign(static_cast<long long>(a.month) - b.month);
  }
  return Sign(static_cast<long long>(a.day) - b.day);
}

int CompareTime(const TimeOfDay &a, const TimeOfDay &b) {
  if (a.hour != b.hour) {
    return Sign(static_cast<long long>(a.hour) - b.hour);
  }
  if (a.minute != b.minute) {
    return Sign(static_cast<long long>(a.minute) - b.minute);
  }
  if (a.second != b.second) {
    return Sign(static_cast<long long>(a.second) - b.second);
  }
  return Sign(static_cast<long long>(a.millisecond) - b.millisecond);
}

std::optional<std::uint32_t> ReadUnsigned(std::string_view text) {
  if (DigitsStart(text) == std::string_view::npos) {
    return std::nullopt;
  }
  // strtoull needs a null-terminated string, which a string_view does not guarantee. Text after
  // the digits is ignored, so "12ab" reads as 12.
  const std::string copy(text);
  return static_cast<std::uint32_t>(std::strtoull(copy.c_str(), nullptr, 10));
}

std::optional<std::int32_t> ReadSigned(std::string_view text) {
  if (DigitsStart(text) == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string copy(text);
  // As in ReadUnsigned, a copy supplies the terminator and trailing text after the digits is
  // ignored.
  return static_cast<std::int32_t>(std::strtoll(copy.c_str(), nullptr, 10));
}

bool IsRealEvent(char kind) {
  // Kinds 'C', 'X' and 'Z' are not real events; every other kind is.
  return kind != 'C' && kind != 'X' && kind != 'Z';
}

int CheckEventAgainstEventFilter(const LogEvent &event, const EventFilter &filter) {
  // Dates and times are packed as decimal numbers (yyyymmdd and hhmmss) so a single comparison
  // orders them; milliseconds are ignored. For example, 13:07:09 becomes 130709.
  const auto dateNumber = [](const CalDate &d) { return d.year * 10000L + d.month * 100L + d.day; };
  const auto timeNumber = [](const TimeOfDay &t) { return t.hour * 10000L + t.minute * 100L + t.second; };
  const long date = dateNumber(event.date);
  const long time = timeNumber(event.time);
  // An event counts as before the range when it falls on an earlier day, or on the from-day at an
  // earlier time, so both range ends are inclusive.
  if (date < dateNumber(filter.from) ||
      (date == dateNumber(filter.from) && time < timeNumber(filter.fromTime))) {
    return kFilterBeforeRange;
  }
  if (date > dateNumber(filter.to) || (date == dateNumber(filter.to) && time > timeNumber(filter.toTime))) {
    return kFilterAfterRange;
  }
  // The count is clamped to the size of kinds, so a larger filter.count never indexes past it.
  const std::uint32_t count = std::min<std::uint32_t>(filter.count, filter.kinds.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first entry with the event's kind decides, and kinds not listed pass.
    if (filter.kinds[i].kind == event.kind) {
      return filter.kinds[i].enabled != 0 ? kFilterPass : kFilterKindOff;
    }
  }
  return kFilterPass;
}

FileHeader NewFileHeader() {
  // The order of these labels fixes each header entry's index.
  static constexpr std::array<const char *, kFileHeaderCount> kLabels = {"Unit",
                                                                         "File",
                                                                         "Parameter-File",
                                                                         "Door-Number",
                                                                         "Door-Type",
                                                                         "Software",
                                                                         "Date",
                                                                         "Previous-Log-file",
                                                                         "Software_IO-Proc",
                                                                         "Software_RTx-Stationary-Unit",
                                                                         "Software_RTx-Mobile-Unit",
                                                                         "Software_MWx_Rx",
                                                                         "Serialnumber_MWx_Rx",
                                                                         "Software_MWx_Tx",
                                                                         "Serialnumber_MWx_Tx"};
  FileHeader header;
  for (std::size_t i = 0; i < kFileHeaderCount; ++i) {
    header[i].label = kLabels[i];
  }
  return header;
}

void FreeFileHeader(FileHeader &header) {
  for (auto &entry : header) {
    // Only the values are cleared; the labels stay, so the header can be filled again.
    entry.value.reset();
  }
}

ConfigLists NewConfigLists() {
  ConfigLists lists;
  // Each list is tied to the node name its texts are read from.
  lists[kDoorState].nodeName = "doorstate";
  lists[kDiagName].nodeName = "diagname";
  lists[kDiagUnit].nodeName = "diagunit";
  lists[kOutputState].nodeName = "outputstate";
  return lists;
}

void FreeConfigData(ConfigLists &lists) {
  for (auto &list : lists) {
    // Only the texts are cleared; the node names are kept.
    list.texts.clear();
  }
}

const std::string *LookUp(const ConfigDataList &list, std::uint32_t index) {
  // An index out of range or an empty slot gives nullptr. The pointer returned points into the
  // list and stays valid only while its texts are unchanged.
  if (index >= list.texts.size() || !list.texts[index]) {
    return nullptr;
  }
  return &*list.texts[index];
}

} // namespace sk::logconv
