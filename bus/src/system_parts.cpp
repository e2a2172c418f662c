/*
 * Assembles the running library's parts: the system port scanner, the udev plug watcher, port
 * connections backed by port threads, and the library trace sink.
 */
#include "bus/src/system_parts.h"

#include <memory>

#include "bus/src/thread_connection.h"
#include "bus/src/trace_log.h"
#include "platform/ports/system_port_scanner.h"

namespace kvb {

LibraryParts MakeSystemParts() {
  LibraryParts parts;
  parts.scanner = std::make_unique<sk::ports::SystemPortScanner>();
  parts.watcher = sk::ports::MakeUdevPlugWatcher();
  // The factory itself is stored here, not called; each connection is made later from its request.
  parts.connect = MakeThreadConnection;
  parts.trace = MakeLibraryTraceSink();
  return parts;
}

} // namespace kvb
