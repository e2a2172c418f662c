/*
 * Works out how long one byte occupies the simulated line from the bus configuration's baud rate
 * and parity.
 */
#include "sim/bus/line_timing.h"

#include "platform/serial/serial_port.h"

namespace sim {

bool UsesEvenParity(BusVariant variant) {
  return variant == BusVariant::DesA || variant == BusVariant::DesB;
}

std::chrono::nanoseconds ByteTime(const SimBusConfig &config) {
  sk::serial::LineSettings line;
  // A baud rate that is zero or negative falls back to 19200.
  line.baud = config.baud > 0 ? config.baud : 19200;
  line.parity = UsesEvenParity(config.variant) ? sk::serial::Parity::Even : sk::serial::Parity::None;
  // The division truncates to whole nanoseconds. For example, 11 bits at 19200 baud give 572916
  // ns.
  return std::chrono::nanoseconds(sk::serial::BitsPerByte(line) * 1'000'000'000L / line.baud);
}

} // namespace sim
