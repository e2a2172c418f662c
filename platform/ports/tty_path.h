#pragma once
// Whether a path named by the user (a device path, a /dev/serial/by-id link, any symlink) is a terminal
// device that can serve as a port, told without opening it: opening an arbitrary device may act on it.
#include <optional>
#include <string>

namespace sk::ports {

// Why path cannot be a port ("No such file or directory", "not a character device", "not a terminal
// device"); none when it names a terminal device.
std::optional<std::string> TtyPathRefusal(const std::string &path);

// Whether the character device number belongs to a terminal: a pseudo-terminal, or a device of the tty
// class (sysfs root given for tests).
bool IsTerminalDevice(unsigned major, unsigned minor, const std::string &sysfsRoot = "/sys");

} // namespace sk::ports
