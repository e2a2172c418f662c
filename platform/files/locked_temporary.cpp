#include "platform/files/locked_temporary.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sk::files {
namespace {

constexpr std::size_t kRandomLength = 6; // what mkstemp puts in place of XXXXXX

bool IsMkstempCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsRandomPart(std::string_view text) {
  if (text.size() != kRandomLength)
    return false;
  for (const char c : text) {
    if (!IsMkstempCharacter(c))
      return false;
  }
  return true;
}

bool IsLeftoverName(std::string_view name, std::string_view prefix, LeftoverForms forms) {
  if (prefix.empty() || name.substr(0, prefix.size()) != prefix)
    return false;
  const std::string_view rest = name.substr(prefix.size());
  if (rest.size() == kRandomLength)
    return IsRandomPart(rest);
  return forms == LeftoverForms::PlainOrDotted && rest.size() == 2 * kRandomLength + 1 &&
         IsRandomPart(rest.substr(0, kRandomLength)) && rest[kRandomLength] == '.' &&
         IsRandomPart(rest.substr(kRandomLength + 1));
}

} // namespace

mode_t PlainFileMode() {
  // Read, not set and restored: umask() would race with other threads.
  mode_t mask = 022;
  if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int CreateLockedTemporary(const std::string &folder, std::string_view prefix, std::string &path) {
  // A leftover sweep of another writer may take the file between its creation and our lock: then it is
  // gone from the folder, and a fresh one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = folder + "/";
    path += prefix;
    path += "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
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

void RemoveOwnLeftovers(const std::string &folder, std::string_view prefix, LeftoverForms forms) {
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const int dirFd = ::dirfd(dir);
  while (const dirent *entry = ::readdir(dir)) {
    if (!IsLeftoverName(entry->d_name, prefix, forms))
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

LockedTemporary::LockedTemporary(LockedTemporary &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  other.path_.clear();
}

LockedTemporary &LockedTemporary::operator=(LockedTemporary &&other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

LockedTemporary::~LockedTemporary() {
  Release();
}

int LockedTemporary::Create(const std::string &folder, std::string_view prefix) {
  Release();
  std::string path;
  const int fd = CreateLockedTemporary(folder, prefix, path);
  if (fd < 0)
    return fd;
  fd_ = fd;
  path_ = std::move(path);
  return 0;
}

int LockedTemporary::RenameTo(const std::string &target) {
  if (fd_ < 0)
    return -EBADF;
  if (std::rename(path_.c_str(), target.c_str()) != 0)
    return -errno;
  path_ = target;
  return 0;
}

void LockedTemporary::Remove() {
  if (fd_ >= 0)
    ::unlink(path_.c_str()); // before the lock goes, so no one else's file of that name is taken
  Release();
}

void LockedTemporary::Release() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  path_.clear();
}

} // namespace sk::files
