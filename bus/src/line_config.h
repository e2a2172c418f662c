#pragma once
// The line settings of each bus type, and what a port does when it takes them on: the status it
// tells, the trace line, whether a listening window opens, whether the PC is master and free to send.
#include "bus/src/bus_type.h"
#include "platform/serial/serial_backend.h"

namespace kvb {

struct LineConfig {
  sk::serial::LineSettings line;
  int status; // KVB_EVENT_STATUS value, 0: none
  const char *traceText;
  bool window;
  bool master;
};

LineConfig LineConfigOf(BusType busType);

} // namespace kvb
