#include "shell/core/port_connect.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "kvb_vov2.h"
#include "platform/events/message_loop.h"
#include "platform/ports/port_details.h"
#include "protocol/bus_api.h"
#include "shell/core/shell_bus_api.h"
#include "shell/core/startup.h"

namespace {

// The library posts the reason of a refused open to the port's target before the connect returns; the
// connection's events pass through here to the loop unchanged, and the reason is noted on the way.
struct Relay {
  std::atomic<KVB_HWND> loop{nullptr};
  std::atomic<bool> connecting{false};
  std::atomic<int32_t> openError{0};
};

Relay gRelay;

void Forward(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *relay = static_cast<Relay *>(context);
  if (wParam == KVB_EVENT_ERROR && relay->connecting.load()) {
    relay->openError.store(static_cast<int32_t>(lParam >> 16));
  }
  const KVB_HWND loop = relay->loop.load();
  if (loop != nullptr && loop->post != nullptr) {
    loop->post(loop->context, message, wParam, lParam);
  }
}

const KVB_EventTarget gRelayTarget{&Forward, &gRelay};

} // namespace

int32_t ConnectPortThrough(int32_t id, KVB_HWND target, uint32_t message) {
  if (target == nullptr) {
    return ShellBus().connectEvent(id, nullptr, message); // refused as the library refuses it
  }
  gRelay.loop.store(target);
  gRelay.openError.store(0);
  gRelay.connecting.store(true);
  const int32_t result = ShellBus().connectEvent(id, &gRelayTarget, message);
  gRelay.connecting.store(false);
  return result;
}

int32_t ConnectPortToLoop(int32_t id) {
  sk::events::MessageLoop *loop = sk::events::CurrentLoop();
  return ConnectPortThrough(id, loop != nullptr ? loop->Handle() : nullptr, MessageNumber());
}

bool LastConnectFoundPortInUse() {
  return gRelay.openError.exchange(0) == EBUSY;
}

int32_t TakeLastConnectError() {
  return gRelay.openError.exchange(0);
}

std::string DevicePathOfPort(const std::string &name) {
  if (name.starts_with('/')) {
    return name;
  }
  for (const auto &details : sk::ports::ScanPortDetails().ports) {
    if (details.port.name == name) {
      return details.port.devicePath;
    }
  }
  return {};
}

std::string DevicePathOfPortId(int32_t id) {
  char name[64] = {};
  if (Bus().getInterfaceName(id, name, sizeof name) <= 0) {
    return {};
  }
  return DevicePathOfPort(name);
}

std::string AdapterLabelOfPort(const std::string &name) {
  for (const auto &details : sk::ports::ScanPortDetails().ports) {
    if (details.port.name == name) {
      return sk::ports::AdapterLabel(details);
    }
  }
  return {};
}

std::string PortRingLabel(const std::string &label, const std::string &adapter) {
  if (adapter.empty()) {
    return label;
  }
  const std::size_t nameEnd = std::min(label.find(' '), label.size());
  return label.substr(0, nameEnd) + " " + adapter + label.substr(nameEnd);
}

std::string PortOpenFailureText(int32_t error, const std::string &device) {
  const std::string shown = device.empty() ? std::string("the port") : device;
  switch (error) {
  case 0:
    return kPortNotOpenedText;
  case EBUSY:
    return kPortInUseText;
  case EACCES:
  case EPERM: {
    // The device's own group where it has one (dialout on Debian and Ubuntu).
    std::string groupName = "dialout";
    struct stat info {};
    if (!device.empty() && ::stat(device.c_str(), &info) == 0 && info.st_gid != 0) {
      if (const ::group *entry = ::getgrgid(info.st_gid); entry != nullptr) {
        groupName = entry->gr_name;
      }
    }
    return std::string(kPortNotOpenedText) + " Permission denied on " + shown +
           ". Add the user to the group " + groupName + " (sudo usermod -aG " + groupName +
           " $USER, then log in again) or install the udev rule 60-servicekit.rules.";
  }
  case ENOENT:
  case ENODEV:
  case ENXIO:
  case KVB_ERROR_PORT_NOT_FOUND:
    return std::string(kPortNotOpenedText) + " No such device: " + shown + " (is the adapter plugged in?).";
  case EIO:
    return std::string(kPortNotOpenedText) + " Input/output error on " + shown +
           ": the adapter does not answer (unplug it and plug it in again).";
  default:
    return std::string(kPortNotOpenedText) + " " + std::strerror(error) + " on " + shown + ".";
  }
}
