#pragma once
// A plain (descrambled) event log: the check of its first line, its header, text lists and events,
// read whole or in pieces.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logconv/core/conversion_view.h"
#include "logconv/core/log_types.h"
#include "logconv/core/plain_source.h"

namespace sk::logconv {

inline constexpr std::string_view kLogDeclaration = "<?xml version=\"1.0\"?>";

// True when the file's first 21 bytes are the declaration the controller writes.
bool FileVersion(const std::string &path);
bool HasLogDeclaration(std::string_view bytes);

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
[[nodiscard]] int LoadEventsFromLogFile(const std::string &path, FileHeader *header, ConfigLists &lists,
                                        std::vector<LogEvent> &events, ReadContext &context);
// The same on a plain log in memory; `path` names it in the parse-error report.
[[nodiscard]] int LoadEventsFromLogBytes(std::string_view bytes, const std::string &path, FileHeader *header,
                                         ConfigLists &lists, std::vector<LogEvent> &events,
                                         ReadContext &context);

// Takes the accepted events of a log read in pieces, as they come.
class EventSink {
public:
  virtual ~EventSink() = default;
  // Once, before any event: the header and the lists are final; `expected` events follow when the
  // walk runs to the end.
  virtual void Begin(std::uint32_t expected) = 0;
  // false stops the walk.
  [[nodiscard]] virtual bool Take(LogEvent &&event) = 0;
};

// Reads a plain log in two passes over its pieces, memory bounded by a piece and one element: the
// first checks it and finds what the quick checks, the header and the lists need, the second hands
// the accepted events to `sink`. The result is that of LoadEventsFromLogBytes on the same bytes.
// None, with nothing handed to the sink, when the log is not in the plain form the controller
// writes (one element after another, no comments, instructions, text or unusual escapes) or not
// well-formed: the caller then reads it whole, which also reports what is wrong with it.
[[nodiscard]] std::optional<int> LoadEventsFromLogPieces(PlainSource &source, FileHeader *header,
                                                         ConfigLists &lists, EventSink &sink,
                                                         ReadContext &context);

} // namespace sk::logconv
