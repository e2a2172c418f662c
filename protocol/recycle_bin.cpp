/*
 * Moves a file into the user's home trash in the freedesktop layout: it resolves the absolute
 * path, makes the files and info folders, reserves a free entry name by creating its .trashinfo
 * file exclusively, then renames the file under that name. Names run base, base.2 up to base.999.
 * RecycleFile returns 1 when the file was moved and 0 on any failure, with the file left where it
 * was.
 */
#include "protocol/recycle_bin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash. Empty when neither is known.
std::string TrashFolder() {
  // Only absolute values count; a relative or empty XDG_DATA_HOME falls back to HOME.
  if (const char *data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return std::string(data) + "/Trash";
  if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/share/Trash";
  return {};
}

bool MakeFolder(const std::string &path) {
  // EEXIST counts as success, so folders already there do not stop the walk.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool MakeFolders(const std::string &path) {
  // Makes each ancestor from the top down: for /a/b/c it makes /a, /a/b, then /a/b/c.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (!MakeFolder(path.substr(0, slash)))
      return false;
  }
  return MakeFolder(path);
}

// The path as a trash information file stores it: bytes outside the unreserved set as %XX.
std::string PercentEncoded(const std::string &path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // A space becomes %20 and the UTF-8 bytes of 'ä' become %C3%A4; slashes stay.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string BaseName(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int32_t RecycleFile(const std::string &name) {
  struct stat st {};
  // A missing name returns 0 before anything is created.
  if (name.empty() || ::lstat(name.c_str(), &st) != 0)
    return 0;
  // realpath follows links, so a symbolic link's target is what gets moved.
  char *absolute = ::realpath(name.c_str(), nullptr);
  if (absolute == nullptr)
    return 0;
  const std::string path = absolute;
  std::free(absolute);

  const std::string trash = TrashFolder();
  if (trash.empty() || !MakeFolders(trash + "/files") || !MakeFolders(trash + "/info"))
    return 0;

  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Local time without a zone, the form DeletionDate holds.
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string info = "[Trash Info]\nPath=" + PercentEncoded(path) + "\nDeletionDate=" + when + "\n";

  // The information file, created exclusively, reserves the name in the bin.
  const std::string base = BaseName(path);
  // When all 999 names are taken, the loop ends and 0 is returned.
  for (int n = 1; n < 1000; ++n) {
    const std::string entry = n == 1 ? base : base + "." + std::to_string(n);
    const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return 0;
    }
    // A short write counts as failure.
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const bool closed = ::close(fd) == 0;
    const std::string filesPath = trash + "/files/" + entry;
    struct stat taken {};
    if (written && closed && ::lstat(filesPath.c_str(), &taken) == 0) {
      ::unlink(infoPath.c_str()); // a stray file without information holds this name
      continue;
    }
    // rename does not cross file systems, so a file on another mount is not moved and its reserved
    // information file is removed.
    if (written && closed && ::rename(path.c_str(), filesPath.c_str()) == 0)
      return 1;
    ::unlink(infoPath.c_str()); // another file system, or a failed write: the file stays where it is
    return 0;
  }
  return 0;
}
