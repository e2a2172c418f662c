/*
 * Turns enumerated tty devices and KVB_PORTS.ini entries into the ordered port list. NamePorts
 * lets each ini entry rename a matching device or add an existing path. It then gives the
 * remaining devices their FixedComNumber, or the next free number from COM97 upwards. One set of
 * taken names is shared by both stages, so a name used by an ini entry is never given to a device.
 */
#include "platform/ports/port_naming.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

#include "platform/files/same_file.h"

namespace sk::ports {
namespace {

// Equal texts match without touching the file system; paths spelled differently are left to
// sk::files::SameFile.
bool SamePath(const std::string &a, const std::string &b) {
  if (a == b) {
    return true;
  }
  return sk::files::SameFile(a, b);
}

std::string CutName(std::string name) {
  if (name.size() > kMaxPortNameLength) {
    name.resize(kMaxPortNameLength);
  }
  return name;
}

std::string ComName(int number) {
  return "COM" + std::to_string(number);
}

} // namespace

int32_t InterfaceTypeOf(const TtyDevice &device) {
  // Three separate passes give a fixed priority whatever the ancestor order: ftdi_sio beats a USB
  // subsystem, which beats a UART bus. An FTDI timer reading 16 gives type 4; one reading 1, or
  // unreadable, gives type 2.
  for (const auto &ancestor : device.ancestors) {
    if (ancestor.driver == "ftdi_sio") {
      return device.latencyTimer.has_value() && *device.latencyTimer != 1 ? kTypeFtdiPoor : kTypeFtdi;
    }
  }
  for (const auto &ancestor : device.ancestors) {
    if (ancestor.subsystem == "usb-serial" || ancestor.subsystem == "usb") {
      return kTypeUsb;
    }
  }
  static const std::set<std::string, std::less<>> uartBuses = {"platform", "pnp",         "pci",
                                                               "amba",     "serial-base", "serial"};
  for (const auto &ancestor : device.ancestors) {
    if (uartBuses.contains(ancestor.subsystem)) {
      return kTypeSerial;
    }
  }
  return kTypeOther;
}

std::optional<int> FixedComNumber(std::string_view sysname) {
  struct Rule {
    std::string_view prefix;
    int offset;
  };
  // The first matching prefix decides: ttySAC0 matches ttyS, but its tail is not all digits, so it
  // gets no number. ttyUSB2 gives 2+33 = 35.
  static constexpr Rule rules[] = {{"ttyUSB", 33}, {"ttyACM", 65}, {"ttyS", 1}};
  for (const auto &rule : rules) {
    if (!sysname.starts_with(rule.prefix)) {
      continue;
    }
    const std::string_view digits = sysname.substr(rule.prefix.size());
    int index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The bound keeps index plus offset far from int overflow.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || index < 0 ||
        index > 100000) {
      return std::nullopt;
    }
    return index + rule.offset;
  }
  return std::nullopt;
}

std::vector<PortInfo> NamePorts(const std::vector<TtyDevice> &devices,
                                const std::vector<PortsIniEntry> &iniEntries,
                                std::vector<std::string> *warnings) {
  std::vector<PortInfo> listed;
  std::set<std::string> takenNames;
  std::vector<bool> deviceRenamed(devices.size(), false);

  for (const auto &entry : iniEntries) {
    const std::string name = CutName(entry.name);
    std::optional<std::size_t> match;
    // Renamed devices are skipped. When two entries reach the same device by different spellings,
    // only the first renames it. The later one is listed with type 0 if its path exists.
    for (std::size_t i = 0; i < devices.size() && !match; ++i) {
      if (!deviceRenamed[i] && SamePath(entry.path, devices[i].devicePath)) {
        match = i;
      }
    }
    if (match) {
      deviceRenamed[*match] = true;
      listed.push_back({name, entry.path, InterfaceTypeOf(devices[*match])});
    } else {
      std::error_code ec;
      // The error_code form does not throw; a path that cannot be checked counts as absent and is
      // reported.
      if (!std::filesystem::exists(entry.path, ec)) {
        if (warnings != nullptr) {
          warnings->push_back(name + "=" + entry.path + ": the device does not exist");
        }
        continue;
      }
      listed.push_back({name, entry.path, kTypeOther});
    }
    takenNames.insert(name);
  }

  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!deviceRenamed[i]) {
      rest.push_back(i);
    }
  }
  // Sorting by path makes the COM97-onward numbers follow path order, not enumeration order.
  std::sort(rest.begin(), rest.end(),
            [&](std::size_t a, std::size_t b) { return devices[a].devicePath < devices[b].devicePath; });

  std::vector<std::tuple<int, std::size_t, bool>> numbered; // COM number, device, path-order name
  std::set<int> takenNumbers;
  // A number is refused when a device took it or an ini entry used its name. For example,
  // COM1=/dev/ttyUSB0 sends ttyS0 (fixed 1) to COM97.
  const auto take = [&](int number) {
    const std::string name = ComName(number);
    if (takenNumbers.contains(number) || takenNames.contains(name)) {
      return false;
    }
    takenNumbers.insert(number);
    takenNames.insert(name);
    return true;
  };
  std::vector<std::size_t> unnumbered;
  for (const std::size_t i : rest) {
    const auto fixed = FixedComNumber(devices[i].sysname);
    if (fixed && take(*fixed)) {
      numbered.emplace_back(*fixed, i, false);
    } else {
      unnumbered.push_back(i);
    }
  }
  int next = kFirstFreeComNumber;
  for (const std::size_t i : unnumbered) {
    while (!take(next)) {
      ++next;
    }
    numbered.emplace_back(next, i, true);
  }
  // Numbers are unique, so the sort orders these ports by COM number, after all ini entries.
  std::sort(numbered.begin(), numbered.end());
  for (const auto &[number, i, pathOrder] : numbered) {
    listed.push_back({ComName(number), devices[i].devicePath, InterfaceTypeOf(devices[i]), pathOrder});
  }
  return listed;
}

} // namespace sk::ports
