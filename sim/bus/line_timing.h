#pragma once
// How long bytes take on the simulated line.
#include <chrono>

#include "sim/bus/sim_bus_config.h"

namespace sim {

bool UsesEvenParity(BusVariant variant);

// Start bit, 8 data bits, parity when the bus uses it, stop bit, at the bus's baud rate.
std::chrono::nanoseconds ByteTime(const SimBusConfig &config);

} // namespace sim
