#include "logconv/core/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace sk::logconv {

TemporaryFile::~TemporaryFile() {
  Remove();
}

void TemporaryFile::Remove() {
  if (!mPath.empty()) {
    std::remove(mPath.c_str());
    mPath.clear();
  }
}

int TemporaryFile::Create(const std::string &prefix) {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  std::string pattern = ((error ? std::filesystem::path("/tmp") : folder) / (prefix + "XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return errno;
  }
  close(fd);
  Remove();
  mPath = pattern;
  return 0;
}

bool TemporaryFile::Truncate() const {
  return !mPath.empty() && truncate(mPath.c_str(), 0) == 0;
}

} // namespace sk::logconv
