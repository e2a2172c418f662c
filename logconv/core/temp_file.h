#pragma once
// A temporary file of the conversion: created by mkstemp (mode 0600) in the system's temporary
// folder and removed when the object goes, on every path. The temporary index lives in one too: made
// afresh before each folder selection (Create replaces the previous file), removed when the selection
// is cancelled or the tab goes (Remove); an empty Path means there is no index.
#include <string>

namespace sk::logconv {

class TemporaryFile {
public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile();

  // A new empty file, replacing the one held before; 0, or the system error number.
  [[nodiscard]] int Create(const std::string &prefix);
  void Remove();
  const std::string &Path() const { return mPath; }
  // Empties the file, keeping its name; false when that fails.
  [[nodiscard]] bool Truncate() const;

private:
  std::string mPath;
};

} // namespace sk::logconv
