#pragma once
// A plain (descrambled) event log: the check of its first line, the repair of a cut-off end, its
// header, text lists and events, and the time span it covers.
#include <atomic>
#include <cstdint>
#include <optional>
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

// The repair of a cut log decided from its last bytes alone, so that a large log is never held
// whole: the repaired log is the first `keep` bytes followed by `suffix`.
struct RepairPlan {
  RepairResult result = RepairResult::Complete;
  bool needsMore = false; // the last bytes do not decide it: repair the whole log instead
  std::uint64_t keep = 0;
  std::string suffix;
};
// `tail` holds the bytes from `offset` to the end of a log of `size` bytes.
RepairPlan PlanRepair(std::string_view tail, std::uint64_t offset, std::uint64_t size);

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

// The plain bytes of a log handed out in pieces, for a reading in bounded memory.
class PlainSource {
public:
  virtual ~PlainSource() = default;
  // Up to `capacity` bytes; 0 at the end, -1 on a read error.
  virtual long Read(char *buffer, std::size_t capacity) = 0;
  // Back to the first byte, for the second pass.
  virtual bool Rewind() = 0;
};

// Bytes in memory handed out in pieces of at most `piece` bytes.
class MemorySource final : public PlainSource {
public:
  MemorySource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  long Read(char *buffer, std::size_t capacity) override;
  bool Rewind() override {
    at_ = 0;
    return true;
  }

private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Takes the accepted events of a log read in pieces, as they come.
class EventSink {
public:
  virtual ~EventSink() = default;
  // Once, before any event: the header and the lists are final; `expected` events follow when the
  // walk runs to the end.
  virtual void Begin(std::uint32_t expected) = 0;
  // false stops the walk.
  virtual bool Take(LogEvent &&event) = 0;
};

// Reads a plain log in two passes over its pieces, memory bounded by a piece and one element: the
// first checks it and finds what the quick checks, the header and the lists need, the second hands
// the accepted events to `sink`. The result is that of LoadEventsFromLogBytes on the same bytes.
// None, with nothing handed to the sink, when the log is not in the plain form the controller
// writes (one element after another, no comments, instructions, text or unusual escapes) or not
// well-formed: the caller then reads it whole, which also reports what is wrong with it.
std::optional<int> LoadEventsFromLogPieces(PlainSource &source, FileHeader *header, ConfigLists &lists,
                                           EventSink &sink, ReadContext &context);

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
// The same read in one pass over the pieces of a plain log; none when it is not in the plain form,
// which is then read whole.
std::optional<LogTimeSpan> GetLogfileTimeIntervalPieces(PlainSource &source);

} // namespace sk::logconv
