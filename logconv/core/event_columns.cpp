/*
 * Turns a decoded event into the nine cell texts of its row, through one function per column.
 * atpfGetEventAttribute lists these functions in the same order as the column heads of
 * atsColumnConfigC, and list texts are looked up in the lists of the event's own log. The file
 * also builds the date-and-time text of progress labels and problem rows, reads such a text back,
 * and assembles output file names; the text builders cut their result to length - 1 characters.
 */
#include "logconv/core/event_columns.h"

#include <cstdio>
#include <vector>

namespace sk::logconv {
namespace {

template <typename... Args> std::string Format(const char *format, Args... args) {
  char buffer[64];
  // The result is at most 63 characters: snprintf truncates into the 64-byte buffer and the copy
  // length is capped at sizeof buffer - 1; a formatting error gives an empty text.
  const int written = std::snprintf(buffer, sizeof buffer, format, args...);
  return written < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(written, sizeof buffer - 1));
}

// "%c.%03X": the kind letter and the number's low twelve bits, the text form of parameter numbers.
std::string KindCode(const LogEvent &event) {
  // A missing or unreadable number gives an empty code; otherwise only the low twelve bits show,
  // so 0x1234 of kind 'E' gives "E.234" and 26 gives "E.01A".
  const auto number = event.n ? ReadUnsigned(*event.n) : std::nullopt;
  if (!number) {
    return {};
  }
  return Format("%c.%03X", event.kind, static_cast<unsigned>(*number & 0xFFFU));
}

std::string ListText(const ConfigDataList &list, const std::optional<std::string> &index) {
  const auto at = index ? ReadUnsigned(*index) : std::nullopt;
  if (!at) {
    return {};
  }
  const std::string *text = LookUp(list, *at);
  return text == nullptr ? std::string() : *text;
}

std::string TextOrEmpty(const std::optional<std::string> &text) {
  return text.value_or(std::string());
}

bool ReadsNonZero(const std::optional<std::string> &text) {
  // Absent and unreadable texts count as zero, so they give the second wording (inactive,
  // cleared).
  const auto number = text ? ReadUnsigned(*text) : std::nullopt;
  return number.value_or(0) != 0;
}

} // namespace

const std::array<ColumnConfig, kColumnCount> atsColumnConfigC = {{
    {"Date", nullptr},
    {"Time", "[hh]:mm:ss.000"}, // a workbook's format codes take '.' as decimal mark; [hh] goes past 24
    {"Door counter", nullptr},
    {"Door state", nullptr},
    {"Door position", nullptr},
    {"Code", nullptr},
    {"Value", nullptr},
    {"Unit", nullptr},
    {"Description", nullptr},
}};

std::string GetEventDate(const LogEvent &event, const ConfigLists &) {
  return Format("%02d.%02d.%04d", event.date.day, event.date.month, event.date.year);
}

std::string GetEventTime(const LogEvent &event, const ConfigLists &) {
  return Format("%02d:%02d:%02d.%03d", event.time.hour, event.time.minute, event.time.second,
                event.time.millisecond);
}

std::string GetEventDoorCounter(const LogEvent &event, const ConfigLists &) {
  return Format("%d", static_cast<std::int32_t>(event.doorCounter));
}

std::string GetEventDoorState(const LogEvent &event, const ConfigLists &lists) {
  const std::string *text = LookUp(lists[kDoorState], event.doorState);
  return text == nullptr ? std::string() : *text;
}

std::string GetEventDoorPosition(const LogEvent &event, const ConfigLists &) {
  return Format("%d", event.position);
}

std::string GetEventCode(const LogEvent &event, const ConfigLists &) {
  if (!event.n) {
    return {};
  }
  switch (event.kind) {
  case 'E':
  case 'F':
  case 'I':
  case 'P':
    return KindCode(event);
  case 'A':
  case 'D':
  case 'C':
  case 'G':
  case 'S':
  case 'X':
  case 'Z':
  case 'O':
    return {};
  default:
    return "unknown";
  }
}

std::string GetEventValue(const LogEvent &event, const ConfigLists &lists) {
  if (!event.v) {
    return {};
  }
  switch (event.kind) {
  case 'A':
    // Kind A's value indexes the output-state list; an index with no entry, or an unreadable one,
    // gives an empty cell.
    return ListText(lists[kOutputState], event.v);
  case 'E':
    return ReadsNonZero(event.v) ? "active" : "inactive";
  case 'F':
    return ReadsNonZero(event.v) ? "set" : "cleared";
  default:
    return *event.v;
  }
}

std::string GetEventUnit(const LogEvent &event, const ConfigLists &lists) {
  return event.kind == 'D' ? ListText(lists[kDiagUnit], event.n) : std::string();
}

std::string GetEventDescription(const LogEvent &event, const ConfigLists &lists) {
  switch (event.kind) {
  case 'D':
    return ListText(lists[kDiagName], event.n);
  case 'O':
    // A lost-event element without a message still gets the fixed lost-event text.
    return event.m ? *event.m : std::string(aubEventLostMsgC);
  default:
    return TextOrEmpty(event.m);
  }
}

const std::array<EventAttributeFunction, kColumnCount> atpfGetEventAttribute = {
    GetEventDate, GetEventTime,  GetEventDoorCounter, GetEventDoorState,   GetEventDoorPosition,
    GetEventCode, GetEventValue, GetEventUnit,        GetEventDescription,
};

std::string FormatDateTimeText(std::size_t length, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                               std::uint8_t hour, std::uint8_t minute, std::uint8_t second, char separator) {
  if (length == 0) {
    return {};
  }
  // The full text is 24 characters, so a length of 25 keeps it all, 24 drops the trailing
  // separator, and 11 leaves only "DD.MM.YYYY".
  const std::string full =
      Format("%02u.%02u.%04u%c%02u:%02u:%02u.000%c", unsigned{day}, unsigned{month}, unsigned{year},
             separator, unsigned{hour}, unsigned{minute}, unsigned{second}, separator);
  return full.substr(0, length - 1);
}

int ParseDateTimeText(const char *text, std::uint16_t *year, std::uint8_t *month, std::uint8_t *day,
                      std::uint8_t *hour, std::uint8_t *minute, std::uint8_t *second) {
  if (text == nullptr) {
    return -1;
  }
  int d = -1, mo = -1, y = -1, h = -1, mi = -1, s = -1;
  char separator = 0;
  // A failure before the first conversion gives EOF, reported as 0 fields; fields after the first
  // mismatch keep -1 and are stored as all ones, such as 255 for a missing hour or 65535 for a
  // missing year.
  int read = std::sscanf(text, "%d.%d.%d%c%d:%d:%d", &d, &mo, &y, &separator, &h, &mi, &s);
  if (read == EOF) {
    read = 0;
  }
  if (year != nullptr) {
    *year = static_cast<std::uint16_t>(y);
  }
  if (month != nullptr) {
    *month = static_cast<std::uint8_t>(mo);
  }
  if (day != nullptr) {
    *day = static_cast<std::uint8_t>(d);
  }
  if (hour != nullptr) {
    *hour = static_cast<std::uint8_t>(h);
  }
  if (minute != nullptr) {
    *minute = static_cast<std::uint8_t>(mi);
  }
  if (second != nullptr) {
    *second = static_cast<std::uint8_t>(s);
  }
  return read;
}

std::string BuildOutputFileName(std::size_t length, std::string_view folder, const std::uint32_t *serial,
                                const char *suffixB, const char *extension, const char *suffixA,
                                std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                                std::uint8_t minute, std::uint8_t second) {
  if (length == 0) {
    return {};
  }
  // The folder is copied as given, with no separator added; a serial of 42 becomes "00000042".
  // suffixA goes before suffixB, although the parameters list them the other way round.
  std::string name(folder);
  if (serial != nullptr) {
    name += Format("%08u", *serial);
  }
  name += Format("_%04u-%02u-%02u_%02u-%02u-%02u", unsigned{year}, unsigned{month}, unsigned{day},
                 unsigned{hour}, unsigned{minute}, unsigned{second});
  if (suffixA != nullptr) {
    name += '_';
    name += suffixA;
  }
  if (suffixB != nullptr) {
    name += '_';
    name += suffixB;
  }
  if (extension != nullptr) {
    name += '.';
    name += extension;
  }
  // The cut applies after all parts are joined, so a short length drops the extension before
  // anything else.
  if (name.size() > length - 1) {
    name.resize(length - 1);
  }
  return name;
}

} // namespace sk::logconv
