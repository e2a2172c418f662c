#include "logconv/core/log_segments.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "logconv/core/csv_rows.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_decoding.h"
#include "logconv/core/tag_reader.h"

namespace sk::logconv {
namespace {

constexpr std::size_t kScanBytes = 64 * 1024;
constexpr std::size_t kPastLimitRead = 4096; // a segment's last tag is finished in small reads
constexpr std::uint32_t kProgressStep = 1000;

// The log's bytes from `from` on: up to `until` in reads as large as asked, after it in small ones.
class SegmentSource final : public PlainSource {
public:
  SegmentSource(const PlainBytes &bytes, std::uint64_t from, std::uint64_t until)
      : mBytes(bytes), mAt(from), mUntil(until) {}
  long Read(char *buffer, std::size_t capacity) override {
    const std::uint64_t room = mAt < mUntil ? mUntil - mAt : kPastLimitRead;
    const long got =
        mBytes.ReadAt(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room)), mAt);
    mAt += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    return got;
  }
  bool Rewind() override { return false; } // read once

private:
  const PlainBytes &mBytes;
  std::uint64_t mAt;
  std::uint64_t mUntil;
};

// What every segment's reading shares.
struct Reading {
  const PlainBytes &bytes;
  const std::string &root;
  const EventFilter &filter;
  const std::atomic<std::uint32_t> &state;
  std::atomic<bool> stop{false}; // the joining thread wants no more
  bool Going() const { return !stop.load() && state.load() == CONV_READING; }
};

// How the walk of a segment's tags ended.
struct Walked {
  bool plain = true;
  bool simple = true; // `e` elements and the root's end tag alone
  bool closesRoot = false;
  std::optional<std::uint64_t> next; // where the tag after the segment's last begins; none at the log's end
};

// Hands each `e` tag whose '<' lies in [start, until) to `take` in order; false from it stops the walk.
template <typename Take>
Walked Walk(const Reading &reading, std::uint64_t start, std::uint64_t until, Take take) {
  SegmentSource source(reading.bytes, start, until);
  TagReader reader(source, start, {reading.root}, until);
  Tag tag;
  Walked walked;
  while (reader.Next(tag)) {
    if (tag.end && reader.RootClosed()) {
      walked.closesRoot = true;
    } else if (tag.end || !tag.selfClosing || tag.name != "e") {
      walked.simple = false;
      return walked;
    } else if (!take(tag)) {
      return walked;
    }
  }
  walked.plain = reader.Plain();
  if (reader.AtLimit()) {
    walked.next = reader.Position();
  }
  return walked;
}

// The values that only X elements set decide whether an event passes the filter's range.
bool Accepted(char kind, std::uint32_t timeBase, std::uint16_t packedDate, std::uint32_t offset,
              const EventFilter &filter) {
  if (!IsRealEvent(kind)) {
    return false;
  }
  LogEvent event;
  event.kind = kind;
  event.date = UnpackLogDate(packedDate);
  event.time = ConvertLong2Time(timeBase + offset);
  return CheckEventAgainstEventFilter(event, filter) == kFilterPass;
}

CurrentValues AllOnes() {
  CurrentValues ones;
  ones.timeBase = UINT32_MAX;
  ones.packedDate = UINT16_MAX;
  ones.doorCounter = UINT32_MAX;
  ones.doorState = UINT8_MAX;
  ones.position = -1;
  return ones;
}

// An event whose date or time comes from before its segment: decided when that is known.
struct Pending {
  char kind = 0;
  std::uint32_t offset = 0;
  std::uint32_t timeBase = 0; // when its segment set it
  std::uint16_t packedDate = 0;
  bool ownTimeBase = false, ownDate = false;
};

// The first reading of a segment: what the reading decides before its walk.
struct SegmentOutline {
  bool scanned = true; // its bytes could be read
  std::optional<std::uint64_t> firstTag;
  Walked walked;
  bool whole = true; // not stopped
  std::uint32_t elements = 0;
  std::uint32_t accepted = 0; // of the events decided within
  std::vector<Pending> pending;
  std::optional<ElementFields> firstX, lastX, lastEvent;
  // The values it passes on, from all zeros and from all ones: those it sets are the same in both.
  CurrentValues zeros, ones = AllOnes();
};

// The first '<' in [from, until), where a segment's first tag begins; none when no tag begins there.
std::optional<std::uint64_t> FirstTag(const PlainBytes &bytes, std::uint64_t from, std::uint64_t until,
                                      bool &readable) {
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kScanBytes, until - from)), '\0');
  for (std::uint64_t at = from; at < until;) {
    const long got = bytes.ReadAt(
        piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), until - at)), at);
    if (got <= 0) {
      readable = got == 0;
      return std::nullopt;
    }
    const std::string_view seen(piece.data(), static_cast<std::size_t>(got));
    if (const std::size_t open = seen.find('<'); open != std::string_view::npos) {
      return at + open;
    }
    at += static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

// The first reading of the segment [from, until); the first segment begins at a tag boundary.
SegmentOutline OutlineSegment(const Reading &reading, std::uint64_t from, std::uint64_t until, bool first) {
  SegmentOutline outline;
  outline.firstTag =
      first ? std::optional<std::uint64_t>(from) : FirstTag(reading.bytes, from, until, outline.scanned);
  if (!outline.firstTag) {
    return outline;
  }
  outline.walked = Walk(reading, *outline.firstTag, until, [&](Tag &tag) {
    if (!reading.Going()) {
      outline.whole = false;
      return false;
    }
    ++outline.elements;
    ElementFields fields = FieldsOf(tag);
    AdvanceCurrentValues(fields, outline.zeros);
    AdvanceCurrentValues(fields, outline.ones);
    if (IsRealEvent(fields.kind)) {
      const CurrentValues &zeros = outline.zeros;
      const CurrentValues &ones = outline.ones;
      const Pending event{fields.kind,
                          OffsetOf(fields),
                          zeros.timeBase,
                          zeros.packedDate,
                          zeros.timeBase == ones.timeBase,
                          zeros.packedDate == ones.packedDate};
      if (event.ownTimeBase && event.ownDate) {
        outline.accepted +=
            Accepted(event.kind, event.timeBase, event.packedDate, event.offset, reading.filter);
      } else {
        outline.pending.push_back(event);
      }
    }
    if (fields.kind == 'X') {
      if (!outline.firstX) {
        outline.firstX = fields;
      }
      outline.lastX = std::move(fields);
    } else if (IsRealEvent(fields.kind)) {
      outline.lastEvent = std::move(fields);
    }
    return true;
  });
  return outline;
}

// The values after a segment that began with `in`.
CurrentValues PassedOn(const SegmentOutline &outline, const CurrentValues &in) {
  const CurrentValues &zeros = outline.zeros;
  const CurrentValues &ones = outline.ones;
  CurrentValues out;
  out.timeBase = zeros.timeBase == ones.timeBase ? zeros.timeBase : in.timeBase;
  out.packedDate = zeros.packedDate == ones.packedDate ? zeros.packedDate : in.packedDate;
  out.doorCounter = zeros.doorCounter == ones.doorCounter ? zeros.doorCounter : in.doorCounter;
  out.doorState = zeros.doorState == ones.doorState ? zeros.doorState : in.doorState;
  out.position = zeros.position == ones.position ? zeros.position : in.position;
  return out;
}

// A segment's second reading: where its tags are, what it starts from and what the first found.
struct SegmentPlan {
  std::uint64_t start = 0, until = 0;
  std::uint32_t elements = 0;
  std::uint32_t acceptedBefore = 0;
  CurrentValues in;
};

// The rows of a segment, as the reading in pieces makes them.
struct SegmentRows {
  RowPiece piece;
  std::uint32_t accepted = 0;
  std::uint32_t elements = 0;
  bool whole = false; // every element the first reading found; else the walk ends with it
};

SegmentRows RowsOfSegment(const Reading &reading, const SegmentPlan &plan, const ConfigLists &lists) {
  SegmentRows rows;
  RowPiece &piece = rows.piece;
  CurrentValues current = plan.in;
  std::uint32_t index = plan.acceptedBefore;
  (void)Walk(reading, plan.start, plan.until, [&](Tag &tag) {
    if (rows.elements == plan.elements || !reading.Going()) {
      return false;
    }
    ++rows.elements;
    LogEvent event = LoadEventFromNode(FieldsOf(tag), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, reading.filter) == kFilterPass) {
      if (piece.ends.empty()) {
        piece.first = event;
      }
      if (index % kProgressStep == 0) {
        piece.labels.emplace_back(index, FormatDateTimeText(20, event.date, event.time, ' ') + " writing");
      }
      ++index;
      ++rows.accepted;
      AppendCsvRow(piece.text, EventRowOf(event, lists));
      piece.ends.push_back(static_cast<std::uint32_t>(piece.text.size()));
      piece.last = std::move(event);
    }
    return true;
  });
  rows.whole = rows.elements == plan.elements;
  return rows;
}

// Tasks on the pool taken in the order given, a few at a time: however the joining thread leaves, it
// waits for those given, which use what lies on its stack.
template <typename Result> class InOrder {
public:
  InOrder(WorkPool &pool, Reading &reading) : mPool(pool), mReading(reading) {}
  InOrder(const InOrder &) = delete;
  InOrder &operator=(const InOrder &) = delete;
  ~InOrder() {
    if (!mResults.empty()) {
      mReading.stop = true;
      for (auto &result : mResults) {
        result.wait();
      }
    }
  }
  std::size_t Given() const { return mResults.size(); }
  template <typename Task> void Give(Task task) {
    auto work = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    mResults.push_back(work->get_future());
    mPool.Submit([work] { (*work)(); });
  }
  // The oldest given; what failed it is thrown here.
  Result Take() {
    std::future<Result> next = std::move(mResults.front());
    mResults.pop_front();
    return next.get();
  }

private:
  WorkPool &mPool;
  Reading &mReading;
  std::deque<std::future<Result>> mResults;
};

} // namespace

std::optional<int> ProduceLogInSegments(const PlainBytes &bytes, LogHead &head, ConfigLists &lists,
                                        LogConsumer &consumer, ReadContext &read, WorkPool &pool,
                                        std::size_t segmentBytes) {
  const std::uint64_t size = bytes.Size();
  SegmentSource whole(bytes, 0, size);
  std::optional<LogPrologue> prologue = ReadPrologue(whole);
  if (!prologue || segmentBytes == 0) {
    return std::nullopt;
  }
  Reading reading{bytes, prologue->root, read.filter, read.state};
  const std::size_t window = 2 * std::max<std::size_t>(1, pool.Threads());
  const std::uint64_t body = prologue->bodyStart;
  const std::uint64_t count = (size - body + segmentBytes - 1) / segmentBytes;
  const auto bounds = [&](std::uint64_t segment) {
    const std::uint64_t from = body + segment * segmentBytes;
    return std::pair(from, std::min<std::uint64_t>(size, from + segmentBytes));
  };

  // The first reading, joined in order: the segments must follow each other as one reading would see
  // them, and each passes its values on to the next.
  std::vector<SegmentPlan> plans;
  std::uint32_t elements = 0, accepted = 0;
  std::optional<ElementFields> firstX, lastX, lastEvent;
  CurrentValues values;
  std::optional<std::uint64_t> expected; // where the next segment's first tag must begin
  bool ended = false, rootClosed = false, stopped = false;
  {
    InOrder<SegmentOutline> outlines(pool, reading);
    std::uint64_t given = 0;
    for (std::uint64_t segment = 0; segment < count; ++segment) {
      for (; given < count && outlines.Given() < window; ++given) {
        outlines.Give([&reading, range = bounds(given), first = given == 0] {
          return OutlineSegment(reading, range.first, range.second, first);
        });
      }
      SegmentOutline outline = outlines.Take();
      if (!outline.whole) {
        stopped = true;
        break;
      }
      if (!outline.scanned || !outline.walked.plain || !outline.walked.simple) {
        return std::nullopt;
      }
      if (!outline.firstTag) {
        continue; // inside a tag of the segment before it, or blanks
      }
      if (segment > 0 && (ended || rootClosed || expected != outline.firstTag)) {
        return std::nullopt;
      }
      for (const Pending &event : outline.pending) {
        accepted += Accepted(event.kind, event.ownTimeBase ? event.timeBase : values.timeBase,
                             event.ownDate ? event.packedDate : values.packedDate, event.offset, read.filter);
      }
      plans.push_back({*outline.firstTag, bounds(segment).second, outline.elements, accepted, values});
      accepted += outline.accepted;
      elements += outline.elements;
      values = PassedOn(outline, values);
      rootClosed = rootClosed || outline.walked.closesRoot;
      expected = outline.walked.next;
      ended = !expected;
      if (outline.firstX && !firstX) {
        firstX = std::move(outline.firstX);
      }
      if (outline.lastX) {
        lastX = std::move(outline.lastX);
      }
      if (outline.lastEvent) {
        lastEvent = std::move(outline.lastEvent);
      }
    }
  }
  if (stopped) {
    consumer.Head(std::move(head)); // the run is stopped: nothing more of it counts
    return -1;
  }
  if (!ended || !rootClosed) {
    return std::nullopt;
  }

  // Quick checks: a log wholly after or wholly before the range is skipped without its walk.
  if (firstX) {
    CurrentValues scratch;
    if (CheckEventAgainstEventFilter(LoadEventFromNode(*firstX, scratch), read.filter) == kFilterAfterRange) {
      consumer.Head(std::move(head));
      return 0;
    }
  }
  {
    CurrentValues scratch;
    if (lastX) {
      LoadEventFromNode(*lastX, scratch);
    }
    if (lastEvent && CheckEventAgainstEventFilter(LoadEventFromNode(*lastEvent, scratch), read.filter) ==
                         kFilterBeforeRange) {
      consumer.Head(std::move(head));
      return 0;
    }
  }
  for (std::size_t i = 0; i < head.header.size(); ++i) {
    if (prologue->header[i].value) {
      head.header[i].value = std::move(prologue->header[i].value);
    }
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    lists[i].texts = std::move(prologue->lists[i].texts);
  }
  if (!lastEvent) {
    consumer.Head(std::move(head));
    return 0;
  }
  ConversionView *view = read.view;
  if (view != nullptr) {
    view->ResetProgress(Progress::Events);
    view->SetProgressMax(Progress::Events, elements);
  }
  head.expected = accepted;
  consumer.Head(std::move(head));

  // The second reading: the rows of each segment, handed on in order.
  std::uint32_t taken = 0, walked = 0;
  {
    InOrder<SegmentRows> segments(pool, reading);
    std::size_t given = 0;
    for (std::size_t segment = 0; segment < plans.size() && reading.Going(); ++segment) {
      for (; given < plans.size() && segments.Given() < window; ++given) {
        segments.Give(
            [&reading, &lists, plan = plans[given]] { return RowsOfSegment(reading, plan, lists); });
      }
      SegmentRows rows = segments.Take();
      taken += rows.accepted;
      walked += rows.elements;
      read.eventsRead.fetch_add(rows.accepted);
      if (view != nullptr && rows.accepted > 0) {
        view->SetProgressLabel(Progress::Events,
                               FormatDateTimeText(20, rows.piece.last.date, rows.piece.last.time, ' ') +
                                   " reading");
        view->SetProgressValue(Progress::Events, walked);
      }
      if ((!rows.piece.ends.empty() && !consumer.Piece(std::move(rows.piece))) || !rows.whole) {
        break; // the run takes no more, or the log changed since the first reading: what was read stays
      }
    }
  }
  if (read.state.load() == CONV_IDLE || taken == 0) {
    return -1;
  }
  return 0;
}

} // namespace sk::logconv
