#include "logconv/core/temp_file.h"

#include <filesystem>
#include <unistd.h>

namespace sk::logconv {

TemporaryFile::~TemporaryFile() {
  Remove();
}

void TemporaryFile::Remove() {
  if (mFile.IsOpen()) {
    mFile.Remove();
  }
}

int TemporaryFile::Create(const std::string &prefix) {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  const std::string where = error ? std::string("/tmp") : folder.string();
  // What a killed run left here goes first: only files that carry the mark and that no one holds.
  sk::files::RemoveOwnLeftovers(where, prefix);
  sk::files::LockedTemporary fresh;
  if (const int made = fresh.Create(where, prefix); made != 0) {
    return -made;
  }
  Remove();
  mFile = std::move(fresh);
  return 0;
}

bool TemporaryFile::Truncate() const {
  return mFile.IsOpen() && ftruncate(mFile.Fd(), 0) == 0;
}

} // namespace sk::logconv
