#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sk::files {

int ReadRegularFile(const std::string &path, std::string &bytes, std::size_t limit) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait; the type is then checked
  // on the descriptor itself, so the file cannot be swapped between a check and the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return -errno;
  struct stat info {};
  int result = 0;
  if (::fstat(fd, &info) != 0) {
    result = -errno;
  } else if (!S_ISREG(info.st_mode)) {
    result = S_ISDIR(info.st_mode) ? -EISDIR : kNotRegularFile;
  } else if (static_cast<unsigned long long>(info.st_size) > limit) {
    result = kFileTooLarge;
  }
  char block[65536];
  while (result == 0) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      result = -errno;
    } else if (got == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      result = kFileTooLarge; // grew while being read
    } else {
      bytes.append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (result != 0)
    bytes.clear();
  return result;
}

std::string ReadErrorText(int result) {
  switch (result) {
  case 0:
    return "no error";
  case kNotRegularFile:
    return "not a regular file";
  case kFileTooLarge:
    return "file too large";
  default:
    return std::strerror(-result);
  }
}

} // namespace sk::files
