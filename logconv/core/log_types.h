#pragma once
// The event-log conversion's own types: dates and times of the logs, one event, the event filter,
// the header of a log and its four text lists.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sk::logconv {

// What a conversion is doing; the tab and the worker share it.
enum ConvState : std::uint32_t {
  CONV_IDLE = 0,    // no conversion, or stop now
  CONV_READING = 1, // phase 1 reads the logs
  CONV_SAVING = 2,  // phase 2 saves, or reading is to stop and what was read is to be saved
};

struct CalDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
};

// The hour is not reduced to 0..23: a time base late in the day plus an offset runs past midnight.
struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint16_t millisecond = 0;
};

inline constexpr std::uint16_t uwYearOffsetC = 2000;

// A log's packed date: bits 0-6 year - 2000, bits 7-10 month, bits 11-15 day.
CalDate UnpackLogDate(std::uint16_t packed);
TimeOfDay ConvertLong2Time(std::uint32_t milliseconds);
// -1, 0 or 1: the sign of a minus b.
int CompareCalDate(const CalDate &a, const CalDate &b);
int CompareTime(const TimeOfDay &a, const TimeOfDay &b);

// A text read as an unsigned decimal the way the logs' numbers are read: leading blanks and a sign
// allowed, at least one digit, anything after the digits ignored, kept to 32 bits.
std::optional<std::uint32_t> ReadUnsigned(std::string_view text);
// The same for a signed decimal.
std::optional<std::int32_t> ReadSigned(std::string_view text);

struct LogEvent {
  CalDate date;
  TimeOfDay time;
  std::int16_t position = 0;
  std::uint32_t doorCounter = 0;
  std::uint8_t doorState = 0;
  char kind = 0; // 0 when the element has no kind
  std::optional<std::string> n, v, m;
};

// Time stamps (X), door states (Z) and door counters (C) only move the current values; every other
// element, one without a kind included, is an event of the output. This is the one rule for it.
bool IsRealEvent(char kind);

struct EventFilterKind {
  std::int32_t controlId = 0;
  std::int32_t enabled = 1;
  char kind = 0;
};

struct EventFilter {
  CalDate from{2000, 1, 1};
  CalDate to{2099, 12, 31};
  TimeOfDay fromTime{0, 0, 0, 0};
  TimeOfDay toTime{23, 59, 59, 999};
  // Box 13 switches kind A, as the tab labels it (a second I entry would never count: only the first
  // entry of a kind decides).
  std::array<EventFilterKind, 8> kinds{{{9, 1, 'D'},
                                        {10, 1, 'I'},
                                        {11, 1, 'F'},
                                        {12, 1, 'G'},
                                        {13, 1, 'A'},
                                        {14, 1, 'P'},
                                        {15, 1, 'S'},
                                        {16, 1, 'O'}}};
  std::uint32_t count = 8;
};

enum FilterResult : int {
  kFilterPass = 0,
  kFilterBeforeRange = -1,
  kFilterAfterRange = -2,
  kFilterKindOff = -3,
};
// Milliseconds play no part: the range is compared to the second.
int CheckEventAgainstEventFilter(const LogEvent &event, const EventFilter &filter);

// The 15 header attributes of a log, in the order the workbook header shows them.
inline constexpr std::size_t kFileHeaderCount = 15;
inline constexpr std::size_t kParameterFileEntry = 2;
struct FileHeaderEntry {
  std::optional<std::string> value;
  const char *label = nullptr;
};
using FileHeader = std::array<FileHeaderEntry, kFileHeaderCount>;
FileHeader NewFileHeader();
void FreeFileHeader(FileHeader &header);

// The four text lists of a log's config element.
enum ConfigListIndex : std::size_t { kDoorState = 0, kDiagName = 1, kDiagUnit = 2, kOutputState = 3 };
struct ConfigDataList {
  std::vector<std::optional<std::string>> texts;
  const char *nodeName = nullptr;
};
using ConfigLists = std::array<ConfigDataList, 4>;
ConfigLists NewConfigLists();
void FreeConfigData(ConfigLists &lists);
// Text `index` of a list; none when the index is not below the count or the text is absent.
const std::string *LookUp(const ConfigDataList &list, std::uint32_t index);

} // namespace sk::logconv
