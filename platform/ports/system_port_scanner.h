#pragma once
// The port scanner of the running library: enumerated tty devices plus KVB_PORTS.ini.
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
  // Defaults: libudev enumeration and KVB_PORTS.ini where the settings are looked for (the current
  // directory first), found anew at each scan.
  SystemPortScanner();
  // An empty iniPath looks the file up as the default does.
  SystemPortScanner(TtyEnumerator enumerate, std::filesystem::path iniPath);

  PortScan Scan() override;
  // The same scan, also handing out the enumerated devices behind the ports.
  PortScan Scan(std::vector<TtyDevice> *devices);

private:
  TtyEnumerator mEnumerate;
  std::filesystem::path mIniPath;
};

} // namespace sk::ports
