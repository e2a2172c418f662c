/*
 * Checks a user-given path with stat alone. It must exist, be a character device and, judged by
 * device number, be a pseudo-terminal or belong to sysfs's tty class.
 */
#include "platform/ports/tty_path.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace sk::ports {

bool IsTerminalDevice(unsigned major, unsigned minor, const std::string &sysfsRoot) {
  // Unix 98 pseudo-terminal slaves have no sysfs entry of their own.
  if (major >= 136 && major <= 143) {
    return true;
  }
  const std::string link =
      sysfsRoot + "/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
  std::array<char, 256> target{};
  // readlink does not end the text with a null, so the returned length builds the string. A
  // missing link gives a negative length and means not a terminal.
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  if (length <= 0) {
    return false;
  }
  const std::string subsystem(target.data(), static_cast<std::size_t>(length));
  // The link target is a relative path such as ../../../class/tty, hence the suffix test.
  return subsystem == "tty" || subsystem.ends_with("/tty");
}

std::optional<std::string> TtyPathRefusal(const std::string &path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    return std::string(std::strerror(path.empty() ? ENOENT : errno));
  }
  if (!S_ISCHR(info.st_mode)) {
    return std::string("not a character device");
  }
  if (!IsTerminalDevice(major(info.st_rdev), minor(info.st_rdev))) {
    return std::string("not a terminal device");
  }
  return std::nullopt;
}

} // namespace sk::ports
