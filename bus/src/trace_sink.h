#pragma once
// Where the exports and the port list write their trace lines: the library's one trace log, which
// start-up and the version query create and shut-down closes.
#include <string_view>

namespace kvb {

class TraceSink {
public:
  virtual ~TraceSink() = default;
  // Creates the trace log when none exists (it reads its level from KVB_LOG.ini).
  virtual void Open() = 0;
  // Closes and forgets the trace log; later writes are dropped until the next Open().
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // One line at the level, under the tag, when a trace log exists and its level allows it.
  virtual void Write(int level, std::string_view tag, std::string_view text) = 0;
};

} // namespace kvb
