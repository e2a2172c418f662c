#pragma once
// The port scanner of the running library: enumerated tty devices plus KVB_PORTS.ini in the current
// directory.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/port_info.h"
#include "platform/ports/port_naming.h"

namespace sk::ports {

using TtyEnumerator = std::function<std::optional<std::vector<TtyDevice>>(std::string *error)>;

class SystemPortScanner : public PortScanner {
public:
  // Defaults: libudev enumeration and KVB_PORTS.ini in the current directory at each scan.
  SystemPortScanner();
  SystemPortScanner(TtyEnumerator enumerate, std::filesystem::path iniPath);

  PortScan Scan() override;

private:
  TtyEnumerator mEnumerate;
  std::filesystem::path mIniPath;
};

} // namespace sk::ports
