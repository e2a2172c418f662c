#pragma once
// A temporary file of the conversion: created by mkstemp (mode 0600) in the system's temporary
// folder and removed when the object goes, on every path.
#include <string>

namespace sk::logconv {

class TemporaryFile {
public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile();

  // 0, or the system error number.
  int Create(const std::string &prefix);
  const std::string &Path() const { return path_; }
  // Empties the file, keeping its name; false when that fails.
  bool Truncate() const;

private:
  std::string path_;
};

} // namespace sk::logconv
