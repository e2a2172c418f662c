// Any text as KVB_PORTS.ini: every entry has a name and a path, no name or path twice, and every line
// passed over is named in at most one problem.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/ports/ports_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const sk::ports::PortsIni ini = sk::ports::ParsePortsIni(text);
  std::set<std::string> names;
  std::set<std::string> paths;
  for (const auto &entry : ini.entries) {
    if (entry.name.empty() || entry.path.empty() || !names.insert(entry.name).second ||
        !paths.insert(entry.path).second)
      std::abort();
  }
  size_t lines = 1;
  for (const char c : text)
    lines += c == '\n' ? 1 : 0;
  if (ini.entries.size() + ini.problems.size() > lines)
    std::abort();
  return 0;
}
