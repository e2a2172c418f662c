#pragma once
// The bus library's exports that the program calls, behind one table: the program hands the real
// library's table (kvb_bus_api.h) to the link it makes at start-up, a test gives its link a fake's. A
// link given none speaks through NoBusApi(), whose every call fails as on a port that does not exist or
// is not open, so modules that link the protocol or the shell need no bus library.
#include <cstdint>

#include "kvb_vov2.h"

struct BusApi {
  int (*startEventHandling)(KVB_HWND hwnd, uint32_t message);
  int (*getDLLVersion)(char *buf, int bufLen);
  int (*getInterfaceIdByName)(const char *name);
  int (*connectEvent)(int32_t id, KVB_HWND hwnd, uint32_t message);
  int (*sendFrame)(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len, const uint8_t *data);
  int (*getFrame)(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf, int32_t *len);
  int (*getBusType)(int32_t id);
  int (*getInterfaceName)(int32_t id, char *buf, uint32_t bufLen);
  int (*getInterfaceType)(int32_t id);
  int (*disconnect)(int32_t id);
  // The copy of every frame on the line, which alone still holds an answer that came after the
  // library gave its request up.
  bool (*startPromisciousMode)(int32_t id, int32_t capacity);
  int (*readNextPromisciousModeRecord)(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                                       int32_t *len);
};

// The table of no bus library.
const BusApi &NoBusApi();
// The table the current link speaks through (CtrLink::Bus()).
const BusApi &Bus();
