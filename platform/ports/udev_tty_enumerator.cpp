/*
 * Lists tty devices through libudev and keeps each one with a device node, a parent and a UART
 * type other than 0. For each it records the name, the node, its ancestors' subsystems and
 * drivers, the FTDI latency timer and the adapter details. Handles are held by unique_ptr with
 * UdevDeleter, so every exit unrefs them. The parents reached by walking up belong to their child
 * and are not unrefed.
 */
#include "platform/ports/udev_tty_enumerator.h"

#include <libudev.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>

namespace sk::ports {
namespace {

struct UdevDeleter {
  void operator()(udev *u) const { udev_unref(u); }
  void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); }
  void operator()(udev_device *d) const { udev_device_unref(d); }
};

std::string Text(const char *text) {
  return text != nullptr ? text : "";
}

std::optional<int> ReadNumber(const char *text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  int value = 0;
  const char *end = text + std::strlen(text);
  // sysfs values end in a newline, so "16\n" reads as 16. Empty text or any other trailing
  // character gives none.
  while (end > text && (end[-1] == '\n' || end[-1] == ' ')) {
    --end;
  }
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The /dev/serial/by-id link of a device: the name that stays when the adapter moves to another socket.
std::string ByIdLinkOf(const std::string &devicePath) {
  std::error_code error;
  // The error_code overloads keep a missing /dev/serial/by-id from throwing: the loop then visits
  // nothing and the result is empty.
  for (const auto &link : std::filesystem::directory_iterator("/dev/serial/by-id", error)) {
    std::error_code same;
    if (std::filesystem::equivalent(link.path(), devicePath, same)) {
      return link.path().string();
    }
  }
  return {};
}

} // namespace

std::optional<std::vector<TtyDevice>> EnumerateTtyDevices(std::string *error) {
  const auto fail = [error](const char *why) -> std::optional<std::vector<TtyDevice>> {
    if (error != nullptr) {
      *error = why;
    }
    return std::nullopt;
  };
  std::unique_ptr<udev, UdevDeleter> context(udev_new());
  if (!context) {
    return fail("udev_new failed");
  }
  std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    return fail("udev cannot enumerate the tty devices");
  }

  std::vector<TtyDevice> devices;
  udev_list_entry *entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    std::unique_ptr<udev_device, UdevDeleter> device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device || udev_device_get_devnode(device.get()) == nullptr) {
      continue;
    }
    udev_device *parent = udev_device_get_parent(device.get()); // owned by the child
    if (parent == nullptr) {
      continue;
    }
    // A UART port of type 0 has no chip behind it: the 8250 driver registers such ports unasked.
    if (const auto uartType = ReadNumber(udev_device_get_sysattr_value(device.get(), "type"));
        uartType == 0) {
      continue;
    }
    TtyDevice tty;
    tty.sysname = Text(udev_device_get_sysname(device.get()));
    tty.devicePath = Text(udev_device_get_devnode(device.get()));
    for (udev_device *up = parent; up != nullptr; up = udev_device_get_parent(up)) {
      tty.ancestors.push_back({Text(udev_device_get_subsystem(up)), Text(udev_device_get_driver(up))});
      // Only the nearest ftdi_sio ancestor's timer is kept.
      if (Text(udev_device_get_driver(up)) == "ftdi_sio" && !tty.latencyTimer) {
        tty.latencyTimer = ReadNumber(udev_device_get_sysattr_value(up, "latency_timer"));
      }
      // The serial core's own "port" and "ctrl" devices name no chip.
      if (const std::string driver = Text(udev_device_get_driver(up));
          tty.adapter.driver.empty() && driver != "port" && driver != "ctrl") {
        tty.adapter.driver = driver;
      }
      // Model and serial number are taken together from the same usb_device ancestor.
      if (Text(udev_device_get_devtype(up)) == "usb_device" && tty.adapter.model.empty()) {
        tty.adapter.model = Text(udev_device_get_sysattr_value(up, "product"));
        tty.adapter.serialNumber = Text(udev_device_get_sysattr_value(up, "serial"));
      }
    }
    tty.adapter.byIdLink = ByIdLinkOf(tty.devicePath);
    devices.push_back(std::move(tty));
  }
  return devices;
}

} // namespace sk::ports
