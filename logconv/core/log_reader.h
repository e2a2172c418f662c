#pragma once
// A plain (descrambled) event log: the check of its first line, the repair of a cut-off end, its
// header, text lists and events, and the time span it covers.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logconv/core/conversion_view.h"
#include "logconv/core/log_types.h"

namespace sk::logconv {

inline constexpr std::string_view kLogDeclaration = "<?xml version=\"1.0\"?>";
inline constexpr std::string_view kLogEndTag = "</kvb-log>";

// True when the file's first 21 bytes are the declaration the controller writes.
bool FileVersion(const std::string &path);
bool HasLogDeclaration(std::string_view bytes);

enum class RepairResult { Complete, Repaired, Unrepairable, Unreadable };
// Closes a log whose end was cut off, in place: after its last complete element (a partial one is
// dropped), followed by line ends up to the former length. Works on LF and CR LF files.
RepairResult CompleteFileXmlFormat(const std::string &path);
// The same on bytes in memory; the file form uses it.
RepairResult CompleteXmlBytes(std::string &bytes);

// The values that time stamps, door states and counters carry forward from one element to the next.
struct CurrentValues {
  std::uint32_t timeBase = 0;
  std::uint16_t packedDate = 0;
  std::uint32_t doorCounter = 0;
  std::uint8_t doorState = 0;
  std::int16_t position = 0;
};

// Everything a read needs from its run.
struct ReadContext {
  const EventFilter &filter;
  const std::atomic<std::uint32_t> &state; // ConvState; the walk goes on while it is CONV_READING
  std::atomic<std::uint32_t> &eventsRead;  // grows by every accepted event
  ConversionView *view = nullptr;          // event progress and the parse-error report; may be null
};

// Reads a plain log. 0: `events` holds the accepted events (possibly none, when the log lies wholly
// outside the range or has no events); -1: nothing usable (not loadable, every event rejected, or
// stopped with CONV_IDLE), `events` is empty. `header` entries present in the log are filled (the
// caller clears them); `lists` receives the log's four text lists.
int LoadEventsFromLogFile(const std::string &path, FileHeader *header, ConfigLists &lists,
                          std::vector<LogEvent> &events, ReadContext &context);
// The same on a plain log in memory; `path` names it in the parse-error report.
int LoadEventsFromLogBytes(std::string_view bytes, const std::string &path, FileHeader *header,
                           ConfigLists &lists, std::vector<LogEvent> &events, ReadContext &context);

struct LogTimeSpan {
  CalDate from{2000, 1, 1};
  CalDate to{2099, 12, 31};
  TimeOfDay fromTime{0, 0, 0, 0};
  TimeOfDay toTime{23, 59, 59, 999};
};
// The first and last time stamps of a plain log, the end moved on by the offset of the event that
// follows the last one. Defaults when the file does not load.
LogTimeSpan GetLogfileTimeInterval(const std::string &path);
LogTimeSpan GetLogfileTimeIntervalBytes(std::string_view bytes);

} // namespace sk::logconv
