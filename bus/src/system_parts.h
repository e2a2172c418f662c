#pragma once
// The parts of the running library: udev port scan with KVB_PORTS.ini, udev plug watch, port threads on
// the serial devices, and the daily trace log.
#include "bus/src/bus_library.h"

namespace kvb {

LibraryParts MakeSystemParts();

} // namespace kvb
