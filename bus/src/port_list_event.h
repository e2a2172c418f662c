#pragma once
// lParam of a port-list event: the port id in the low 16 bits, 0 above.
#include <cstdint>

namespace kvb {

constexpr uint32_t PortListParam(int32_t id) {
  return static_cast<uint32_t>(id) & 0xFFFFu;
}

} // namespace kvb
