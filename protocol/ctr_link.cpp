/*
 * Resolves a link's bus table, falling back to NoBusApi when none is set, and makes fresh links
 * for callers.
 */
#include "protocol/ctr_link.h"

#include "protocol/bus_api.h"

RUN_OBJECT_STORAGE(CtrLink)

const BusApi &CtrLink::Bus() const {
  const BusApi *bus = mBus.load();
  return bus != nullptr ? *bus : NoBusApi();
}

const BusApi &Bus() {
  return Link().Bus();
}

std::shared_ptr<CtrLink> OpenCtrLink() {
  return std::make_shared<CtrLink>();
}
