#pragma once
// The table of the real bus library's exports for start-up and the command-line job. Only the program
// (and tests of a fake library that defines the same exports) include this.
#include "kvb_vov2.h"
#include "shell/core/shell_bus_api.h"

inline const ShellBusApi &KvbShellApi() {
  static const ShellBusApi api{&KVB_startEventHandling, &KVB_getInterfaceIdByName, &KVB_connectEvent,
                               &KVB_disconnect, &KVB_getDLLVersion};
  return api;
}
