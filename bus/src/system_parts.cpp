#include "bus/src/system_parts.h"

#include <memory>
#include <string>

#include "bus/src/thread_connection.h"
#include "bus/src/trace_log.h"
#include "platform/ports/system_port_scanner.h"

namespace kvb {
namespace {

// The library's one trace log, shared with the port threads.
class LibraryTrace : public TraceSink {
public:
  void Open() override { EnsureLibraryTraceLog(); }
  void Close() override { ShutDownLibraryTraceLog(); }
  bool IsOpen() const override { return LibraryTraceLog() != nullptr; }
  void Write(int level, std::string_view tag, std::string_view text) override {
    if (const auto log = LibraryTraceLog(); log && log->Enabled(level)) {
      log->Write(level, std::string(tag).c_str(), std::string(text).c_str());
    }
  }
};

} // namespace

LibraryParts MakeSystemParts() {
  LibraryParts parts;
  parts.scanner = std::make_unique<sk::ports::SystemPortScanner>();
  parts.watcher = sk::ports::MakeUdevPlugWatcher();
  parts.connect = MakeThreadConnection;
  parts.trace = std::make_unique<LibraryTrace>();
  return parts;
}

} // namespace kvb
