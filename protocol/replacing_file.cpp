#include "protocol/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/regular_file.h"

namespace {

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// The process umask without changing it (umask() itself would race with other threads).
mode_t CurrentUmask() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (status == nullptr)
    return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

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
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 6;

// The name mkstemp gives our pattern: the prefix and six letters or digits.
bool IsOurTemporaryName(const char *name) {
  if (std::strlen(name) != kTemporaryNameLength || std::strncmp(name, kTemporaryPrefix, 4) != 0)
    return false;
  for (std::size_t i = 4; i < kTemporaryNameLength; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  }
  return true;
}

// A write killed mid-way (kill -9, power) leaves its temporary file. Only a file that is unmistakably
// such a leftover goes: our name, a regular file of this user with no other link, and no writer's lock
// on it (a live write holds one from creation to rename).
void RemoveOwnLeftovers(const std::string &folder) {
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const int dirFd = ::dirfd(dir);
  while (const dirent *entry = ::readdir(dir)) {
    if (!IsOurTemporaryName(entry->d_name))
      continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
      continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        opened.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd); // releases the lock
  }
  ::closedir(dir);
}

// A new temporary file in the folder, locked for as long as the write lives; -errno on failure.
int CreateLockedTemporary(const std::string &folder, std::string &path) {
  // A leftover sweep of another writer may take the file between its creation and our lock: then
  // it is gone from the folder, and a fresh one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = folder + "/" + kTemporaryPrefix + "XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
      return -errno;
    if (::flock(fd, LOCK_EX) != 0) {
      const int error = -errno;
      ::close(fd);
      ::unlink(path.c_str());
      return error;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_nlink > 0)
      return fd;
    ::close(fd); // swept away before we held it
  }
  return -EAGAIN;
}

} // namespace

ReplacingFile::~ReplacingFile() {
  Discard();
}

int ReplacingFile::Open(const std::string &target) {
  Discard();
  if (target.empty())
    return -ENOENT;
  // Through a symbolic link the file it names is replaced, and the link stays.
  target_ = target;
  if (char *resolved = ::realpath(target.c_str(), nullptr)) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      target_ = resolved;
    std::free(resolved);
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A FIFO without a reader fails at once instead of blocking; writes then block as usual.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
      return -errno;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return 0;
  }
  if (exists && ::access(target_.c_str(), W_OK) != 0)
    return -errno; // a read-only target stays read-only, as a plain open would have found

  const std::string folder = FolderOf(target_);
  RemoveOwnLeftovers(folder);
  std::string pattern;
  const int fd = CreateLockedTemporary(folder, pattern);
  if (fd < 0)
    return fd;
  const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(fd, mode) != 0) {
    const int error = -errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return error;
  }
  fd_ = fd;
  temporary_ = pattern;
  return 0;
}

int ReplacingFile::Write(const void *data, std::size_t size) {
  if (fd_ < 0)
    return -EBADF;
  return WriteAll(fd_, static_cast<const char *>(data), size);
}

int ReplacingFile::Commit() {
  if (fd_ < 0)
    return -EBADF;
  int result = 0;
  if (!temporary_.empty() && ::fsync(fd_) != 0)
    result = -errno;
  // Renamed while still open: the lock keeps another writer's leftover sweep away until then.
  if (result == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
    result = -errno;
  if (result != 0 && !temporary_.empty())
    ::unlink(temporary_.c_str());
  if (::close(fd_) != 0 && result == 0)
    result = -errno;
  fd_ = -1;
  temporary_.clear();
  return result;
}

void ReplacingFile::Discard() {
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int ReadWholeFile(const std::string &path, std::string &bytes) {
  return sk::files::ReadRegularFile(path, bytes);
}
