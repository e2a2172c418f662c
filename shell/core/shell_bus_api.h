#pragma once
// The bus library's exports that start-up and the command-line job call, behind a table like the
// protocol's: the program installs the real library's (kvb_shell_api.h), tests a fake's. Until one is
// installed every call fails as for a port that does not exist, so that linking the shell needs no bus
// library.
#include <cstdint>

#include "kvb_vov2.h"

struct ShellBusApi {
  int (*startEventHandling)(KVB_HWND hwnd, uint32_t message);
  int (*getInterfaceIdByName)(const char *name);
  int (*connectEvent)(int32_t id, KVB_HWND hwnd, uint32_t message);
  int (*disconnect)(int32_t id);
  int (*getDLLVersion)(char *buf, int bufLen);
};

// nullptr puts the failing table back. The table must outlive its use.
void SetShellBusApi(const ShellBusApi *api);
const ShellBusApi &ShellBus();
