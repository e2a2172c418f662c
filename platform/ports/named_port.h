#pragma once
// The device behind one port name, found as the port list would name it but without enumerating every
// tty where the name allows: a job that names its port opens it at once.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ports/port_info.h"

namespace sk::ports {

struct NamedPortPlaces {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
  std::filesystem::path portsIni; // empty: KVB_PORTS.ini where the settings are looked for
  // The whole scan, for the names only it can give (COM97 on, a fixed number that more than one
  // device could have, a device that KVB_PORTS.ini renames).
  std::function<PortScan()> scan;
};

// The device path of the port the list names `name`: the first KVB_PORTS.ini line of that name whose
// device exists, else the one enumerated device whose fixed number the name carries (ttyS, ttyUSB,
// ttyACM), else what a whole scan finds for a COM number. None when no port has the name.
std::optional<std::string> DeviceOfPortName(const std::string &name, const NamedPortPlaces &places = {});

} // namespace sk::ports
