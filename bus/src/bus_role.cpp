/*
 * Sets a port's role at connect time. With a bus search, the requested type is replaced by the
 * detection phase that listens for it. Detection is judged on the requested value, before that
 * replacement. A search window that finds nothing moves to the next of the three phases in a
 * cycle.
 */
#include "bus/src/bus_role.h"

namespace kvb {
namespace {

BusType FirstSearchPhase(BusType requested) {
  switch (requested) {
  case BusType::None:
  case BusType::Slave:
    return BusType::Phase1;
  case BusType::DesA9600:
  case BusType::DesB9600:
    return BusType::Phase3;
  case BusType::DesA19200:
  case BusType::DesB19200:
    return BusType::Phase2;
  default:
    return requested;
  }
}

} // namespace

// Example: Slave with busSearch starts as Phase1, while AutoDetect still depends only on Slave's
// own value being 0 or below.
BusRole::BusRole(BusType requested, bool busSearch)
    : mType(busSearch ? FirstSearchPhase(requested) : requested), mAutoDetect(ToInt(requested) <= 0),
      mBusSearch(busSearch) {}

BusType BusRole::NextSearchPhase() const {
  switch (Type()) {
  case BusType::Phase1:
    return BusType::Phase2;
  case BusType::Phase2:
    return BusType::Phase3;
  default:
    return BusType::Phase1;
  }
}

} // namespace kvb
