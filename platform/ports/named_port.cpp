/*
 * Resolves one port name to a device path by trying cheap sources first: KVB_PORTS.ini lines whose
 * path exists, then the single enumerated tty that a fixed COM number maps to. A full port scan is
 * the fallback when the ini file cannot be read, for COM numbers from kFirstFreeComNumber on, and
 * when the fixed number is ambiguous or its device is listed in the ini.
 */
#include "platform/ports/named_port.h"

#include <charconv>
#include <fstream>
#include <vector>

#include "platform/files/same_file.h"
#include "platform/ports/ports_ini.h"
#include "platform/ports/system_port_scanner.h"
#include "platform/settings/settings_places.h"

namespace sk::ports {
namespace {

std::optional<int> ComNumberOf(const std::string &name) {
  // Accepts only COM followed by a positive decimal with no leading zero: COM5 gives 5, while COM,
  // COM05, COM0, COM-1 and COM5x give none.
  if (!name.starts_with("COM") || name.size() == 3) {
    return std::nullopt;
  }
  int number = 0;
  const auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
  if (ec != std::errc{} || end != name.data() + name.size() || name[3] == '0' || number <= 0) {
    return std::nullopt;
  }
  return number;
}

// A tty that the enumeration lists: it has a parent device, and a UART has a chip behind it.
bool IsEnumeratedTty(const std::string &sysname, const NamedPortPlaces &places) {
  std::error_code error;
  const std::filesystem::path node = places.sysfs / "class/tty" / sysname;
  if (!std::filesystem::exists(node / "device", error) ||
      !std::filesystem::exists(places.dev / sysname, error)) {
    return false;
  }
  std::ifstream type(node / "type");
  int uartType = -1;
  // A missing or unreadable type file counts as enumerated; a readable type of 0 rejects the tty.
  return !(type >> uartType) || uartType != 0;
}

std::optional<std::string> FromScan(const std::string &name, const NamedPortPlaces &places) {
  const PortScan scan = places.scan ? places.scan() : SystemPortScanner().Scan();
  for (const auto &port : scan.ports) {
    if (port.name == name) {
      return port.devicePath;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> DeviceOfPortName(const std::string &name, const NamedPortPlaces &places) {
  const std::filesystem::path iniPath =
      places.portsIni.empty() ? sk::settings::FindSettingsFile(kPortsIniName, true) : places.portsIni;
  std::string error;
  // When no settings file is found the ini is empty, so only the fixed numbering applies; a file
  // that fails to parse hands the name to the scan.
  const auto ini = iniPath.empty() ? std::optional<PortsIni>(PortsIni{}) : ReadPortsIni(iniPath, &error);
  if (!ini) {
    return FromScan(name, places);
  }
  for (const auto &entry : ini->entries) {
    std::error_code exists;
    if (entry.name.substr(0, kMaxPortNameLength) == name && std::filesystem::exists(entry.path, exists)) {
      return entry.path;
    }
  }
  // Beside KVB_PORTS.ini's names the scan gives only COM numbers: fixed ones below COM97, free ones
  // from there on in the order of all devices.
  const auto number = ComNumberOf(name);
  if (!number) {
    return std::nullopt;
  }
  if (*number >= kFirstFreeComNumber) {
    return FromScan(name, places);
  }
  struct Rule {
    const char *prefix;
    int first;
  };
  std::vector<std::string> candidates;
  for (const Rule rule : {Rule{"ttyS", 1}, Rule{"ttyUSB", 33}, Rule{"ttyACM", 65}}) {
    if (*number >= rule.first) {
      // COM1 maps to ttyS0, COM33 to ttyUSB0 and COM65 to ttyACM0; COM40 tries ttyS39 and ttyUSB7,
      // so both may become candidates.
      const std::string sysname = rule.prefix + std::to_string(*number - rule.first);
      if (IsEnumeratedTty(sysname, places)) {
        candidates.push_back((places.dev / sysname).string());
      }
    }
  }
  if (candidates.empty()) {
    return std::nullopt;
  }
  bool renamed = false;
  for (const auto &entry : ini->entries) {
    renamed = renamed || sk::files::SameFile(entry.path, candidates.front());
  }
  if (candidates.size() > 1 || renamed) {
    return FromScan(name, places);
  }
  return candidates.front();
}

} // namespace sk::ports
