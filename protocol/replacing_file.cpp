#include "protocol/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/locked_temporary.h"
#include "platform/files/regular_file.h"

namespace {

int WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return -errno;
    }
    if (written == 0)
      return -EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

constexpr char kTemporaryPrefix[] = ".sk-";

} // namespace

ReplacingFile::~ReplacingFile() {
  Discard();
}

int ReplacingFile::Open(const std::string &target) {
  Discard();
  if (target.empty())
    return -ENOENT;
  // Through a symbolic link the file it names is replaced, and the link stays.
  mTarget = target;
  if (char *resolved = ::realpath(target.c_str(), nullptr)) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      mTarget = resolved;
    std::free(resolved);
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A FIFO without a reader fails at once instead of blocking; writes then block as usual.
    mFd = ::open(mTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (mFd < 0)
      return -errno;
    ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) & ~O_NONBLOCK);
    return 0;
  }
  if (exists && ::access(mTarget.c_str(), W_OK) != 0)
    return -errno; // a read-only target stays read-only, as a plain open would have found

  const std::string folder = sk::files::FolderOf(mTarget);
  // A write killed mid-way (kill -9, power) leaves its temporary file; the next write here takes it.
  sk::files::RemoveOwnLeftovers(folder, kTemporaryPrefix);
  std::string pattern;
  const int fd = sk::files::CreateLockedTemporary(folder, kTemporaryPrefix, pattern);
  if (fd < 0)
    return fd;
  const mode_t mode = exists ? (existing.st_mode & 07777) : sk::files::PlainFileMode();
  if (::fchmod(fd, mode) != 0) {
    const int error = -errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return error;
  }
  mFd = fd;
  mTemporary = pattern;
  return 0;
}

int ReplacingFile::Write(const void *data, std::size_t size) {
  if (mFd < 0)
    return -EBADF;
  return WriteAll(mFd, static_cast<const char *>(data), size);
}

int ReplacingFile::Commit() {
  if (mFd < 0)
    return -EBADF;
  int result = 0;
  if (!mTemporary.empty() && ::fsync(mFd) != 0)
    result = -errno;
  // Renamed while still open: the lock keeps another writer's leftover sweep away until then.
  if (result == 0 && !mTemporary.empty()) {
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
      result = -errno;
    else
      sk::files::DropTemporaryMark(mFd);
  }
  if (result != 0 && !mTemporary.empty())
    ::unlink(mTemporary.c_str());
  if (::close(mFd) != 0 && result == 0)
    result = -errno;
  mFd = -1;
  mTemporary.clear();
  return result;
}

void ReplacingFile::Discard() {
  if (!mTemporary.empty()) {
    ::unlink(mTemporary.c_str());
    mTemporary.clear();
  }
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
}

int ReadWholeFile(const std::string &path, std::string &bytes) {
  return sk::files::ReadRegularFile(path, bytes);
}
