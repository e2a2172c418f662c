#include "bus/src/system_parts.h"

#include <memory>

#include "platform/ports/system_port_scanner.h"

namespace kvb {
namespace {

// Stands in until the trace log is wired: writes nothing.
class NoTrace : public TraceSink {
public:
  void open() override {}
  void close() override {}
  bool isOpen() const override { return false; }
  void write(int, std::string_view, std::string_view) override {}
};

} // namespace

LibraryParts MakeSystemParts() {
  LibraryParts parts;
  parts.scanner = std::make_unique<sk::ports::SystemPortScanner>();
  parts.watcher = sk::ports::MakeUdevPlugWatcher();
  parts.connect = [](const ConnectRequest &) { return std::unique_ptr<PortConnection>(); };
  parts.trace = std::make_unique<NoTrace>();
  return parts;
}

} // namespace kvb
