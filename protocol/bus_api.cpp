/*
 * Gives a link with no bus library a table to call: every BusApi entry points at a stub that
 * ignores its arguments and returns a failure code, as for a port that does not exist or is not
 * open.
 */
#include "protocol/bus_api.h"

#include "kvb_vov2.h"

namespace {

int NoEventHandling(KVB_HWND, uint32_t) {
  return KVB_ERR_ARGUMENT;
}
int NoVersion(char *, int) {
  return KVB_ERR_BUFFER_TOO_SMALL;
}
int NoPortByName(const char *) {
  return KVB_ERR_UNKNOWN_PORT;
}
int NoConnect(int32_t, KVB_HWND, uint32_t) {
  return KVB_ERR_UNKNOWN_PORT;
}
int NoSend(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *) {
  return KVB_ERR_PORT_NOT_OPEN;
}
int NoFrame(int32_t, uint8_t *, uint8_t *, int32_t, uint8_t *, int32_t *) {
  return KVB_ERR_PORT_NOT_OPEN;
}
int NoPort(int32_t) {
  return KVB_ERR_PORT_NOT_OPEN;
}
int NoName(int32_t, char *, uint32_t) {
  return KVB_ERR_UNKNOWN_PORT;
}

bool NoCopies(int32_t, int32_t) {
  return false;
}

// Entries follow BusApi's field order; getBusType, getInterfaceType and disconnect share NoPort,
// and the copy reader shares getFrame's stub.
const BusApi kNoBus{&NoEventHandling, &NoVersion, &NoPortByName, &NoConnect, &NoSend,   &NoFrame,
                    &NoPort,          &NoName,    &NoPort,       &NoPort,    &NoCopies, &NoFrame};

} // namespace

const BusApi &NoBusApi() {
  return kNoBus;
}
