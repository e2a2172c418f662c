#pragma once
// A folder of the fuzz run's own in the temporary folder, made once.
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace sk::test {

inline std::string MakeScratchFolder(const std::string &prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    pattern = std::string(tmp) + "/" + prefix + "-XXXXXX";
  }
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  return pattern;
}

} // namespace sk::test
