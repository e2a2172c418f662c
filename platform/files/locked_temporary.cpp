#include "platform/files/locked_temporary.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace sk::files {
namespace {

constexpr std::size_t kRandomLength = 16;
constexpr std::string_view kTail = ".tmp";
// Beside the bytes, so that the file that takes a target's place is exactly what was written.
constexpr const char *kMarkAttribute = "user.servicekit.temporary";
constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsNameCharacter(char c) {
  return kAlphabet.find(c) != std::string_view::npos;
}

// The mark names the file's own inode: a copy of a leftover (cp -a keeps the attribute) is another
// file and does not carry its own mark.
std::string MarkFor(const struct stat &info) {
  return "inode " + std::to_string(static_cast<unsigned long long>(info.st_ino));
}

bool CarriesItsMark(int fd, const struct stat &info) {
  char held[64];
  const ssize_t size = ::fgetxattr(fd, kMarkAttribute, held, sizeof held);
  return size > 0 && std::string_view(held, static_cast<std::size_t>(size)) == MarkFor(info);
}

// Sixteen characters of 62: no one picks such a name by chance, nor does another writer.
bool RandomPart(std::string &part) {
  unsigned char bytes[kRandomLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  part.clear();
  for (const unsigned char byte : bytes)
    part += kAlphabet[byte % kAlphabet.size()];
  return true;
}

// Marked only once locked: a sweep never meets a marked file that no one holds.
int LockAndMark(int fd) {
  struct stat info {};
  if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0)
    return -errno;
  const std::string mark = MarkFor(info);
  ::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0); // unmarked, a leftover just stays
  return 0;
}

bool NameInFolder(const std::string &folder, std::string_view prefix, std::string &path) {
  std::string part;
  if (!RandomPart(part))
    return false;
  path = folder + "/";
  path += prefix;
  path += part;
  path += kTail;
  return true;
}

// Where files cannot be made unnamed: a writer killed between the creation and the mark leaves an
// unmarked file, which stays.
int CreateNamedThenMarked(const std::string &folder, std::string_view prefix, std::string &path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!NameInFolder(folder, prefix, path))
      return -errno;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return -errno;
    }
    if (const int marked = LockAndMark(fd); marked != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return marked;
    }
    return fd;
  }
  return -EEXIST;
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

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() != prefix.size() + kRandomLength + kTail.size() ||
      name.substr(0, prefix.size()) != prefix || name.substr(name.size() - kTail.size()) != kTail)
    return false;
  for (const char c : name.substr(prefix.size(), kRandomLength)) {
    if (!IsNameCharacter(c))
      return false;
  }
  return true;
}

int CreateLockedTemporary(const std::string &folder, std::string_view prefix, std::string &path) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return CreateNamedThenMarked(folder, prefix, path); // no unnamed files there
    return -errno;
  }
  const int marked = LockAndMark(fd);
  if (marked != 0) {
    ::close(fd);
    return marked;
  }
  // Named only once locked and marked: a writer killed at any point leaves no file that the sweep
  // cannot prove its own.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!NameInFolder(folder, prefix, path)) {
      const int error = -errno;
      ::close(fd);
      return error;
    }
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return fd;
    if (errno == EEXIST)
      continue;
    const int error = errno;
    ::close(fd);
    if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
      return CreateNamedThenMarked(folder, prefix, path); // no /proc to name it through
    return -error;
  }
  ::close(fd);
  return -EEXIST;
}

void DropTemporaryMark(int fd) {
  ::fremovexattr(fd, kMarkAttribute);
}

void RemoveOwnLeftovers(const std::string &folder, std::string_view prefix) {
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const int dirFd = ::dirfd(dir);
  while (const dirent *entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, prefix))
      continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
      continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        opened.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && CarriesItsMark(fd, opened) &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd); // releases the lock
  }
  ::closedir(dir);
}

LockedTemporary::LockedTemporary(LockedTemporary &&other) noexcept
    : mFd(std::exchange(other.mFd, -1)), mPath(std::move(other.mPath)), mPrefix(std::move(other.mPrefix)) {
  other.mPath.clear();
  other.mPrefix.clear();
}

LockedTemporary &LockedTemporary::operator=(LockedTemporary &&other) noexcept {
  if (this != &other) {
    Release();
    mFd = std::exchange(other.mFd, -1);
    mPath = std::move(other.mPath);
    mPrefix = std::move(other.mPrefix);
    other.mPath.clear();
    other.mPrefix.clear();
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
  mFd = fd;
  mPath = std::move(path);
  mPrefix = prefix;
  return 0;
}

int LockedTemporary::RenameTo(const std::string &target) {
  if (mFd < 0)
    return -EBADF;
  if (std::rename(mPath.c_str(), target.c_str()) != 0)
    return -errno;
  mPath = target;
  const auto slash = target.rfind('/');
  if (!IsTemporaryName(slash == std::string::npos ? target : target.substr(slash + 1), mPrefix))
    DropTemporaryMark(mFd);
  return 0;
}

void LockedTemporary::Remove() {
  if (mFd >= 0)
    ::unlink(mPath.c_str()); // before the lock goes, so no one else's file of that name is taken
  Release();
}

void LockedTemporary::Release() {
  if (mFd >= 0)
    ::close(mFd);
  mFd = -1;
  mPath.clear();
  mPrefix.clear();
}

} // namespace sk::files
