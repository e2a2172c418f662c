// The library's C interface: each export hands its call to the one library instance. Nothing is thrown
// across this boundary.
#include "bus/src/bus_library.h"
#include "bus/src/system_parts.h"
#include "kvb_vov2.h"

namespace {
// Constructed with the system parts on the first call of any export and kept until the program
// ends; the language runs this first construction once, even when several threads call at the same
// time.
kvb::BusLibrary &Library() {
  static kvb::BusLibrary library(kvb::MakeSystemParts());
  return library;
}
} // namespace

extern "C" {

KVB_API int KVB_getDLLVersion(char *buf, int bufLen) {
  return Library().GetDllVersion(buf, bufLen);
}

// The target pointer and message pass on unchanged.
KVB_API int KVB_startEventHandling(KVB_HWND hwnd, uint32_t message) {
  return Library().StartEventHandling(hwnd, message);
}

// This export and those that follow return the instance's own result, with no translation or check
// here.
KVB_API int KVB_getAllPorts(void) {
  return Library().GetAllPorts();
}

KVB_API int KVB_getInterfaceName(int32_t id, char *buf, uint32_t bufLen) {
  return Library().GetInterfaceName(id, buf, bufLen);
}

KVB_API int KVB_getInterfaceType(int32_t id) {
  return Library().GetInterfaceType(id);
}

KVB_API bool KVB_isInterfaceFree(int32_t id) {
  return Library().IsInterfaceFree(id);
}

KVB_API int KVB_getInterfaceIdByName(const char *name) {
  return Library().GetInterfaceIdByName(name);
}

KVB_API int KVB_connectEvent(int32_t id, KVB_HWND hwnd, uint32_t message) {
  return Library().ConnectEvent(id, hwnd, message);
}

// busType and busSearch pass on as given; their values are the header's BusType constants.
KVB_API int KVB_connectEventWithType(int32_t id, KVB_HWND hwnd, uint32_t message, int32_t busType,
                                     bool busSearch) {
  return Library().ConnectEventWithType(id, hwnd, message, busType, busSearch);
}

KVB_API int KVB_disconnect(int32_t id) {
  return Library().Disconnect(id);
}

KVB_API int KVB_getBusType(int32_t id) {
  return Library().GetBusType(id);
}

KVB_API int KVB_sendFrame(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len,
                          const uint8_t *data) {
  // The data pointer and len are handed on as they are; any check of them belongs to the instance.
  return Library().sendFrame(id, kind, cmd, addr, len, data);
}

// cmd, addr, buf and len are the caller's buffers, passed on together with bufLen.
KVB_API int KVB_getFrame(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                         int32_t *len) {
  return Library().GetFrame(id, cmd, addr, bufLen, buf, len);
}

// The promiscuous-mode exports return the instance's bool, not a result code.
KVB_API bool KVB_startPromisciousMode(int32_t id, int32_t capacity) {
  return Library().StartPromisciousMode(id, capacity);
}

KVB_API bool KVB_stopPromisciousMode(int32_t id) {
  return Library().StopPromisciousMode(id);
}

KVB_API int KVB_readNextPromisciousModeRecord(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen,
                                              uint8_t *buf, int32_t *len) {
  return Library().ReadNextPromisciousModeRecord(id, cmd, addr, bufLen, buf, len);
}

KVB_API bool KVB_deletePromisciousModeRecords(int32_t id) {
  return Library().DeletePromisciousModeRecords(id);
}

// The one export with no result: the text goes to the instance's trace as given.
KVB_API void KVB_writeToLog(const char *text) {
  Library().WriteToLog(text);
}

} // extern "C"
