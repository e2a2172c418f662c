/*
 * Holds the installed bus table in an atomic pointer that starts at a table of stubs, each
 * returning an error code, so ShellBus always yields a callable table.
 */
#include "shell/core/shell_bus_api.h"

#include <atomic>

namespace {

int NoEventHandling(KVB_HWND, uint32_t) {
  return KVB_ERR_ARGUMENT;
}
int NoPortByName(const char *) {
  return KVB_ERR_UNKNOWN_PORT;
}
int NoConnect(int32_t, KVB_HWND, uint32_t) {
  return KVB_ERR_UNKNOWN_PORT;
}
int NoDisconnect(int32_t) {
  return KVB_ERR_PORT_NOT_OPEN;
}
int NoVersion(char *, int) {
  return KVB_ERR_BUFFER_TOO_SMALL;
}

const ShellBusApi kNoBus{&NoEventHandling, &NoPortByName, &NoConnect, &NoDisconnect, &NoVersion};
std::atomic<const ShellBusApi *> gApi{&kNoBus};

} // namespace

void SetShellBusApi(const ShellBusApi *api) {
  // A null argument restores the stubs, so ShellBus never dereferences null.
  gApi = api != nullptr ? api : &kNoBus;
}

const ShellBusApi &ShellBus() {
  return *gApi.load();
}
