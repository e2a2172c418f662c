#pragma once
// A temporary file of the conversion in the system's temporary folder: marked and locked as every
// temporary of the program is (sk::files::LockedTemporary, mode 0600), removed when the object goes,
// and swept by the next one made with its prefix when a killed run left it behind. The temporary index
// lives in one too: made afresh before each folder selection (Create replaces the previous file),
// removed when the selection is cancelled or the tab goes (Remove); an empty Path means there is no
// index.
#include <string>

#include "platform/files/locked_temporary.h"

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
  const std::string &Path() const { return mFile.Path(); }
  // Empties the file, keeping its name; false when that fails.
  [[nodiscard]] bool Truncate() const;

private:
  sk::files::LockedTemporary mFile;
};

} // namespace sk::logconv
