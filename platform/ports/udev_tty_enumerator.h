#pragma once
// libudev enumeration of the tty devices that have a parent (real ports, not virtual consoles), leaving
// out UART ports without a chip behind them.
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/port_naming.h"

namespace sk::ports {

// None, with the reason in *error, when udev cannot enumerate.
std::optional<std::vector<TtyDevice>> EnumerateTtyDevices(std::string *error);

} // namespace sk::ports
