// Feeds arbitrary bytes to the repair of cut logs and to the log reader, as a descrambled log.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logconv/core/event_columns.h"
#include "logconv/core/log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace sk::logconv;
  std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::size_t before = bytes.size();
  const RepairResult repaired = CompleteXmlBytes(bytes);
  if (repaired != RepairResult::Repaired && bytes.size() != before) {
    __builtin_trap(); // only a repair may change the bytes
  }

  EventFilter filter;
  filter.from = {2000, 0, 0};
  std::atomic<std::uint32_t> state{CONV_READING};
  std::atomic<std::uint32_t> eventsRead{0};
  ReadContext context{filter, state, eventsRead, nullptr};
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
  std::vector<LogEvent> events;
  LoadEventsFromLogBytes(bytes, "fuzz", &header, lists, events, context);
  for (const LogEvent &event : events) {
    for (const auto column : atpfGetEventAttribute) {
      (void)column(event, lists);
    }
  }
  return 0;
}
