/*
 * Builds one scan from KVB_PORTS.ini and the tty enumeration, reading the ini first. A failure of
 * either returns at once with only the failure set, so a failed scan never carries ports. Ini
 * problems become warnings prefixed with the file's path, ahead of NamePorts' own warnings.
 */
#include "platform/ports/system_port_scanner.h"

#include <utility>

#include "platform/ports/ports_ini.h"
#include "platform/ports/udev_tty_enumerator.h"
#include "platform/settings/settings_places.h"

namespace sk::ports {

SystemPortScanner::SystemPortScanner() : SystemPortScanner(EnumerateTtyDevices, {}) {}

SystemPortScanner::SystemPortScanner(TtyEnumerator enumerate, std::filesystem::path iniPath)
    : mEnumerate(std::move(enumerate)), mIniPath(std::move(iniPath)) {}

PortScan SystemPortScanner::Scan() {
  return Scan(nullptr);
}

PortScan SystemPortScanner::Scan(std::vector<TtyDevice> *devicesOut) {
  PortScan scan;
  std::string error;
  // Looked up at each scan: a simulator may offer its port in the current directory at any time.
  const std::filesystem::path iniPath =
      mIniPath.empty() ? sk::settings::FindSettingsFile(kPortsIniName, true) : mIniPath;
  // An empty path means there is no ini to read, which counts as no entries rather than a failure.
  const auto ini = iniPath.empty() ? std::optional<PortsIni>(PortsIni{}) : ReadPortsIni(iniPath, &error);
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
    scan.warnings.push_back(iniPath.string() + " " + problem);
  }
  scan.ports = NamePorts(*devices, ini->entries, &scan.warnings);
  if (devicesOut != nullptr) {
    *devicesOut = *devices;
  }
  return scan;
}

} // namespace sk::ports
