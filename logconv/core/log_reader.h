#pragma once
// A plain (descrambled) event log: the check of its first line, its header, text lists and events,
// read whole or in pieces.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "logconv/core/conversion_view.h"
#include "logconv/core/log_types.h"
#include "logconv/core/plain_source.h"

namespace sk::logconv {

class WorkPool;
struct Tag;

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
  // Threads that read a large log in segments of `segmentBytes`, when there are any.
  WorkPool *segmentPool = nullptr;
  std::size_t segmentBytes = 0;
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

// What the tags before a log's events give: its root's attributes into the header and the first of
// each text list, as the reading in pieces takes them.
class HeadWalk {
public:
  HeadWalk(FileHeader &header, ConfigLists &lists) : mHeader(header), mLists(lists) {}
  // Every tag but the start tags of the root's `e` elements, in order, with its depth.
  void Take(const Tag &tag, std::size_t depth);

private:
  static constexpr std::size_t kNoList = SIZE_MAX;
  FileHeader &mHeader;
  ConfigLists &mLists;
  bool mInConfig = false, mConfigSeen = false;
  std::size_t mInList = kNoList;
  std::array<bool, std::tuple_size_v<ConfigLists>> mListSeen{};
};

// A plain log up to its first `e` element: header, lists, the root's name and where the tags of the
// elements begin (after the tag before the first). None when it has no such element or is not plain.
struct LogPrologue {
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
  std::string root;
  std::uint64_t bodyStart = 0;
};
[[nodiscard]] std::optional<LogPrologue> ReadPrologue(PlainSource &source);

} // namespace sk::logconv
