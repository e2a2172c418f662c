#include "platform/ports/system_port_scanner.h"

#include <utility>

#include "platform/ports/ports_ini.h"
#include "platform/ports/udev_tty_enumerator.h"

namespace sk::ports {

SystemPortScanner::SystemPortScanner() : SystemPortScanner(EnumerateTtyDevices, kPortsIniName) {}

SystemPortScanner::SystemPortScanner(TtyEnumerator enumerate, std::filesystem::path iniPath)
    : mEnumerate(std::move(enumerate)), mIniPath(std::move(iniPath)) {}

PortScan SystemPortScanner::Scan() {
  PortScan scan;
  std::string error;
  const auto ini = ReadPortsIni(mIniPath, &error);
  if (!ini) {
    scan.failure = error;
    return scan;
  }
  const auto devices = mEnumerate(&error);
  if (!devices) {
    scan.failure = error;
    return scan;
  }
  for (const auto &problem : ini->problems) {
    scan.warnings.push_back(std::string(kPortsIniName) + " " + problem);
  }
  scan.ports = NamePorts(*devices, ini->entries, &scan.warnings);
  return scan;
}

} // namespace sk::ports
