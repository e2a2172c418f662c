#pragma once
// The table of the real bus library's exports. Only the program (and tests of a fake library that
// defines the same exports) include this, so that linking the protocol or the shell alone needs no bus
// library.
#include "kvb_vov2.h"
#include "protocol/bus_api.h"

inline const BusApi &KvbExportsApi() {
  static const BusApi api{&KVB_startEventHandling,
                          &KVB_getDLLVersion,
                          &KVB_getInterfaceIdByName,
                          &KVB_connectEvent,
                          &KVB_sendFrame,
                          &KVB_getFrame,
                          &KVB_getBusType,
                          &KVB_getInterfaceName,
                          &KVB_getInterfaceType,
                          &KVB_disconnect,
                          &KVB_startPromisciousMode,
                          &KVB_readNextPromisciousModeRecord};
  return api;
}
