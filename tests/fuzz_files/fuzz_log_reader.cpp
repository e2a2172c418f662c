// Feeds arbitrary bytes to the repair of cut logs and to the log reader, as a descrambled log. The
// reading in pieces (events and time span) must agree with the whole reading wherever it reads a log
// itself, and the repair planned from the last bytes with the repair of the whole log.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "logconv/core/event_columns.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/log_time_span.h"

namespace {

using namespace sk::logconv;

class Collect final : public EventSink {
public:
  void Begin(std::uint32_t) override {}
  bool Take(LogEvent &&event) override {
    events.push_back(std::move(event));
    return true;
  }
  std::vector<LogEvent> events;
};

auto Fields(const LogEvent &e) {
  return std::tie(e.date.year, e.date.month, e.date.day, e.time.hour, e.time.minute, e.time.second,
                  e.time.millisecond, e.position, e.doorCounter, e.doorState, e.kind, e.n, e.v, e.m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string original = bytes;
  const std::size_t before = bytes.size();
  const RepairResult repaired = CompleteXmlBytes(bytes);
  if (repaired != RepairResult::Repaired && bytes.size() != before) {
    __builtin_trap(); // only a repair may change the bytes
  }
  const std::size_t offset = size > 64 ? size - 64 : 0;
  const RepairPlan plan = PlanRepair(std::string_view(original).substr(offset), offset, size);
  if (!plan.needsMore &&
      (plan.result != repaired ||
       (repaired == RepairResult::Repaired && original.substr(0, plan.keep) + plan.suffix != bytes))) {
    __builtin_trap(); // the last bytes decided otherwise than the whole log
  }

  EventFilter filter;
  filter.from = {2000, 0, 0};
  std::atomic<std::uint32_t> state{CONV_READING};
  std::atomic<std::uint32_t> eventsRead{0};
  ReadContext context{filter, state, eventsRead, nullptr};
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
  std::vector<LogEvent> events;
  const int whole = LoadEventsFromLogBytes(bytes, "fuzz", &header, lists, events, context);
  for (const LogEvent &event : events) {
    for (const auto column : atpfGetEventAttribute) {
      (void)column(event, lists);
    }
  }

  MemorySource source(bytes, 1 + size % 97);
  FileHeader pieceHeader = NewFileHeader();
  ConfigLists pieceLists = NewConfigLists();
  Collect sink;
  const auto pieces = LoadEventsFromLogPieces(source, &pieceHeader, pieceLists, sink, context);
  if (pieces) {
    bool same = *pieces == whole && (whole != 0 || sink.events.size() == events.size());
    for (std::size_t i = 0; same && whole == 0 && i < events.size(); ++i) {
      same = Fields(sink.events[i]) == Fields(events[i]);
    }
    for (std::size_t i = 0; same && i < header.size(); ++i) {
      same = header[i].value == pieceHeader[i].value;
    }
    for (std::size_t i = 0; same && i < lists.size(); ++i) {
      same = lists[i].texts == pieceLists[i].texts;
    }
    if (!same) {
      __builtin_trap(); // the reading in pieces differs from the whole reading
    }
  }

  MemorySource spanSource(bytes, 1 + size % 89);
  if (const auto span = span_readings::Streamed(spanSource)) {
    const LogTimeSpan whole = span_readings::Whole(bytes);
    if (CompareCalDate(span->from, whole.from) != 0 || CompareCalDate(span->to, whole.to) != 0 ||
        CompareTime(span->fromTime, whole.fromTime) != 0 || CompareTime(span->toTime, whole.toTime) != 0) {
      __builtin_trap(); // the time span read in pieces differs
    }
  }
  return 0;
}
