/*
 * Connects a bus port so that its events reach the message loop through a relay, which notes the
 * reason the library gives while the connect is under way. LastConnectFoundPortInUse or
 * TakeLastConnectError reads and clears that reason, and PortOpenFailureText turns it into a user
 * text. The rest maps port names to device paths and adapter labels and, for a refused access,
 * builds advice from the device's owner, group and mode and the user's groups.
 */
#include "shell/core/port_connect.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kvb_vov2.h"
#include "platform/events/message_loop.h"
#include "platform/ports/port_details.h"
#include "protocol/bus_api.h"
#include "shell/core/startup.h"

namespace {

// The library posts the reason of a refused open to the port's target before the connect returns; the
// connection's events pass through here to the loop unchanged, and the reason is noted on the way.
struct Relay {
  // loop receives every event; openError holds the reason noted during the latest connect, 0 for
  // none.
  std::atomic<KVB_HWND> loop{nullptr};
  std::atomic<bool> connecting{false};
  std::atomic<int32_t> openError{0};
};

Relay gRelay;

void Forward(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *relay = static_cast<Relay *>(context);
  if (wParam == KVB_EVENT_ERROR && relay->connecting.load()) {
    // The reason sits in the upper 16 bits of lParam: 0x00050000 is noted as 5. Errors outside a
    // connect are forwarded but not noted.
    relay->openError.store(static_cast<int32_t>(lParam >> 16));
  }
  // Every event is passed on unchanged, also after the connect; without a loop or a post function
  // it is dropped.
  const KVB_HWND loop = relay->loop.load();
  if (loop != nullptr && loop->post != nullptr) {
    loop->post(loop->context, message, wParam, lParam);
  }
}

const KVB_EventTarget gRelayTarget{&Forward, &gRelay};

} // namespace

int32_t ConnectPortThrough(int32_t id, KVB_HWND target, uint32_t message) {
  if (target == nullptr) {
    return Bus().connectEvent(id, nullptr, message); // refused as the library refuses it
  }
  // The loop and a cleared reason are set before connecting turns true, so an error posted during
  // the call is noted and none from an earlier connect remains; connecting is cleared afterwards,
  // but loop stays set so later events keep flowing.
  gRelay.loop.store(target);
  gRelay.openError.store(0);
  gRelay.connecting.store(true);
  const int32_t result = Bus().connectEvent(id, &gRelayTarget, message);
  gRelay.connecting.store(false);
  return result;
}

int32_t ConnectPortToLoop(int32_t id) {
  sk::events::MessageLoop *loop = sk::events::CurrentLoop();
  // On a thread without a message loop the target is null and goes to the library as it is.
  return ConnectPortThrough(id, loop != nullptr ? loop->Handle() : nullptr, MessageNumber());
}

// Reading clears the reason, and this and TakeLastConnectError consume the same value: whichever
// runs first takes it, the other then sees 0.
bool LastConnectFoundPortInUse() {
  return gRelay.openError.exchange(0) == KVB_ERROR_PORT_IN_USE;
}

int32_t TakeLastConnectError() {
  return gRelay.openError.exchange(0);
}

std::string DevicePathOfPort(const std::string &name) {
  // A name starting with '/' is already a device path; any other name is looked up in a new scan,
  // giving empty text when not listed.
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
  // The adapter goes after the first word: "COM3 free" with "USB" becomes "COM3 USB free"; a label
  // without a blank gets it appended.
  const std::size_t nameEnd = std::min(label.find(' '), label.size());
  return label.substr(0, nameEnd) + " " + adapter + label.substr(nameEnd);
}

std::string PortOpenFailureText(int32_t error, const std::string &device) {
  const std::string shown = device.empty() ? std::string("the port") : device;
  switch (error) {
  // 0 means no reason was noted, so only the plain text is given.
  case 0:
    return kPortNotOpenedText;
  case KVB_ERROR_PORT_IN_USE:
    return kPortInUseText;
  case KVB_ERROR_PORT_ACCESS:
    return std::string(kPortNotOpenedText) + " " + PermissionAdvice(shown, DeviceAccessOf(device));
  case KVB_ERROR_PORT_NOT_FOUND:
    return std::string(kPortNotOpenedText) + " No such device: " + shown + " (is the adapter plugged in?).";
  case KVB_ERROR_PORT_IO:
    return std::string(kPortNotOpenedText) + " Input/output error on " + shown +
           ": the adapter does not answer (unplug it and plug it in again).";
  case KVB_ERROR_PORT_CHANGED:
    return std::string(kPortNotOpenedText) + " " + shown +
           " led to another device while it was opened: nothing was set on it (choose the port again).";
  case KVB_ERROR_NOT_A_PORT:
    return std::string(kPortNotOpenedText) + " " + shown + " is not a terminal device.";
  default:
    return std::string(kPortNotOpenedText) + " The system refused " + shown + " (the trace names why).";
  }
}

namespace {

constexpr const char *kUdevRuleName = "60-servicekit.rules";

bool UdevRuleInstalled() {
  for (const char *folder :
       {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/lib/udev/rules.d/", "/lib/udev/rules.d/"}) {
    std::error_code error;
    if (std::filesystem::exists(std::string(folder) + kUdevRuleName, error)) {
      return true;
    }
  }
  return false;
}

std::string GroupName(gid_t gid) {
  const ::group *entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

} // namespace

DeviceAccess DeviceAccessOf(const std::string &device) {
  DeviceAccess access;
  access.udevRuleInstalled = UdevRuleInstalled();
  struct stat info {};
  // With no device, or one that stat cannot read, only the udev check is filled and known stays
  // false.
  if (device.empty() || ::stat(device.c_str(), &info) != 0) {
    return access;
  }
  access.known = true;
  const ::passwd *owner = ::getpwuid(info.st_uid);
  access.owner = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
  access.group = GroupName(info.st_gid);
  access.mode = info.st_mode & 07777;
  // A group may open the device only when it is not gid 0 and has both read and write bits: mode
  // 0660 with group dialout does, 0600 or group root does not.
  access.groupMayOpen = info.st_gid != 0 && (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

  const ::passwd *user = ::getpwuid(::geteuid());
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // getgrouplist returns -1 when the 64 slots are too few and sets count to the number needed; the
  // list is grown and read again.
  if (user != nullptr && ::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    (void)::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
  }
  // inGroup uses the groups the user database lists for the user, while inGroupNow below uses
  // those this process holds now.
  groups.resize(user != nullptr ? static_cast<std::size_t>(std::max(count, 0)) : 0);
  access.inGroup = std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
  std::vector<gid_t> now(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  now.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(now.size()), now.data()), 0)));
  access.inGroupNow =
      ::getegid() == info.st_gid || std::find(now.begin(), now.end(), info.st_gid) != now.end();
  // Serial devices' usual group where the system has one, else the user's own.
  const ::group *dialout = ::getgrnam("dialout");
  // Without a dialout group the user's primary group is suggested, and gid 0 when the user is
  // unknown.
  const gid_t suggested = dialout != nullptr ? dialout->gr_gid : (user != nullptr ? user->pw_gid : 0);
  access.suggestedGroup = GroupName(suggested);
  access.inSuggestedGroup = std::find(groups.begin(), groups.end(), suggested) != groups.end();
  return access;
}

std::string PermissionAdvice(const std::string &shown, const DeviceAccess &access) {
  std::string text = "Permission denied on " + shown;
  if (access.known) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", access.mode);
    text += " (" + access.owner + ":" + access.group + ", mode " + mode + ")";
  }
  text += ".";
  // With a usable group the advice is to join it or log in again, and nothing when the process
  // already has it; with no usable group one is suggested; unknown access adds nothing here.
  if (access.known && access.groupMayOpen) {
    if (!access.inGroup) {
      text += " Add the user to the group " + access.group + " (sudo usermod -aG " + access.group +
              " $USER), then log in again.";
    } else if (!access.inGroupNow) {
      text += " The user is in the group " + access.group + ", but this session began before: log in again.";
    }
  } else if (access.known) {
    const std::string &group = access.suggestedGroup;
    text += " Its mode lets no group open it: give it one, e.g. sudo chgrp " + group + " " + shown +
            " && sudo chmod 0660 " + shown + " (until the device comes again)";
    text += access.inSuggestedGroup ? "."
                                    : ", and add the user to that group (sudo usermod -aG " + group +
                                          " $USER, then log in again).";
  }
  // The udev hint is added in every case while the rule file is in none of the four folders.
  if (!access.udevRuleInstalled) {
    text += std::string(" Or install the udev rule ") + kUdevRuleName + ".";
  }
  return text;
}
