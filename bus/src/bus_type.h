#pragma once
// The bus types of the library by name, over the values that the exported header gives them. Values
// outside the list are kept as they came (a connect may ask for any number) and configured like None.
#include <cstdint>

#include "kvb_vov2.h"

namespace kvb {

enum class BusType : int32_t {
  Phase3 = KVB_BUS_PHASE3,
  Phase2 = KVB_BUS_PHASE2,
  Phase1 = KVB_BUS_AUTO,
  None = KVB_BUS_NONE,
  Slave = KVB_BUS_SLAVE,
  Master = KVB_BUS_MASTER,
  DesA9600 = KVB_BUS_DESA_9600,
  DesA19200 = KVB_BUS_DESA_19200,
  DesB9600 = KVB_BUS_DESB_9600,
  DesB19200 = KVB_BUS_DESB_19200,
  Off = KVB_BUS_OFF,
  Master115200E = KVB_BUS_MASTER_115200E,
  Master9600E = KVB_BUS_MASTER_9600E,
  Master19200E = KVB_BUS_MASTER_19200E,
};

constexpr int32_t ToInt(BusType type) {
  return static_cast<int32_t>(type);
}

// A station among others: it sends only after the bus master's hand-over token.
constexpr bool IsSlaveSide(BusType type) {
  return type == BusType::Slave || (ToInt(type) >= KVB_BUS_DESA_9600 && ToInt(type) <= KVB_BUS_DESB_19200);
}
// The PC is the bus master and sends at once.
constexpr bool IsMaster(BusType type) {
  return type == BusType::Master ||
         (ToInt(type) >= KVB_BUS_MASTER_115200E && ToInt(type) <= KVB_BUS_MASTER_19200E);
}
// One of the three listening phases of bus detection.
constexpr bool IsDetecting(BusType type) {
  return ToInt(type) >= KVB_BUS_PHASE3 && ToInt(type) <= KVB_BUS_AUTO;
}

} // namespace kvb
