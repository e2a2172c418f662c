#pragma once
// What a port works as: the bus type it is set to (read by the caller's threads too), how the connect
// asked for it (detection, bus search), and whether the bus's frames go escaped.
#include <atomic>
#include <cstdint>

#include "bus/src/bus_type.h"

namespace kvb {

class BusRole {
public:
  // requested: the connect's bus type (0 or below: detect it); busSearch: begin with the detection
  // phase that listens for the requested type.
  BusRole(BusType requested, bool busSearch);

  BusType Type() const { return mType.load(); }
  void SetType(BusType type) { mType.store(type); }
  bool AutoDetect() const { return mAutoDetect; }
  bool BusSearch() const { return mBusSearch; }
  // The phase after one whose window found nothing, on a bus search: 1, 2, 3 and 1 again.
  BusType NextSearchPhase() const;

  // Frames are sent escaped once an escaped frame came in without error.
  bool Escaped() const { return mEscaped.load(); }
  void HeardEscaped() { mEscaped.store(true); }

private:
  std::atomic<BusType> mType;
  const bool mAutoDetect;
  const bool mBusSearch;
  std::atomic<bool> mEscaped{false};
};

} // namespace kvb
