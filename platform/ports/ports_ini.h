#pragma once
// KVB_PORTS.ini: section [PORTS], lines COMn=/path/to/device. Its ports are listed first, in file order;
// a path that an enumerated device has renames that device.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sk::ports {

inline constexpr const char *kPortsIniName = "KVB_PORTS.ini";

struct PortsIniEntry {
  std::string name;
  std::string path;

  bool operator==(const PortsIniEntry &) const = default;
};

struct PortsIni {
  std::vector<PortsIniEntry> entries;
  std::vector<std::string> problems; // one text per line that was passed over
};

PortsIni ParsePortsIni(std::string_view text);

// Reads the file: an absent file is an empty list; a file that exists but cannot be read gives none
// with the reason in *error.
std::optional<PortsIni> ReadPortsIni(const std::filesystem::path &path, std::string *error);

} // namespace sk::ports
