#pragma once
// One entry of the port list.
#include <cstdint>
#include <memory>
#include <string>

#include "bus/src/port_connection.h"
#include "kvb_vov2.h"

namespace kvb {

struct InterfaceEntry {
  int32_t id = -1;
  std::string name; // at most 49 characters
  std::string devicePath;
  int32_t type = KVB_PORT_OTHER;
  int32_t typeWhenClosed = KVB_PORT_OTHER; // the type found by the scan; a connection may better it
  bool pathOrderName = false;              // COM97 on, by the device's place in the path order
  bool onDemand = false;                   // a device path a caller named, listed at its lookup
  bool free = true;
  KVB_HWND hwnd = nullptr; // per-port event target while connected
  uint32_t message = 0;
  // The connection, with its capture ring. Shared: an export that works on it lets the port list go
  // first, and the connection lives until it is done.
  std::shared_ptr<PortConnection> thread;
  bool lost = false; // work flags of the plug-event handler
  bool isNew = false;
};

} // namespace kvb
