// Servicekit: binds the program to the bus library's exports and starts it.
#include "protocol/kvb_bus_api.h"
#include "shell/core/kvb_shell_api.h"
#include "shell/core/startup.h"

int main(int argc, char **argv) {
  SetBusApi(&KvbExportsApi());
  SetShellBusApi(&KvbShellApi());
  return ServicekitMain(argc, argv);
}
