#pragma once
// Connecting the program's port: events go to the current message loop with the program's message,
// and a refusal is told apart when the library reported the port in use by another program.
#include <cstdint>
#include <string>

#include "kvb_vov2.h"

// The library's result of the connect (the port id, or a negative refusal); the connection's events
// reach target under message.
[[nodiscard]] int32_t ConnectPortThrough(int32_t id, KVB_HWND target, uint32_t message);
// The same with the current message loop and the program's message.
[[nodiscard]] int32_t ConnectPortToLoop(int32_t id);
// After a refused connect: true when the library's reason was that another program holds the port.
// Asking forgets the reason.
bool LastConnectFoundPortInUse();
// After a refused connect: the system's reason (an errno value, or the library's 100 for a device
// that does not exist); 0 when none was reported. Asking forgets the reason.
int32_t TakeLastConnectError();

inline constexpr const char *kPortInUseText = "Could not open port! The port is in use by another program.";
inline constexpr const char *kPortNotOpenedText = "Could not open port!";

// The device behind a port name ("COM33" -> /dev/ttyUSB0); a device path names itself. Empty when the
// port is not listed.
std::string DevicePathOfPort(const std::string &name);
// The same for a port of the library's list, by its id.
std::string DevicePathOfPortId(int32_t id);
// The adapter of a listed port, "FT232R USB UART A50285BI"; empty when nothing is known of it.
std::string AdapterLabelOfPort(const std::string &name);
// The port ring's text: the adapter right after the port's name, before any note that follows it
// ("COM33 (poor configuration)" -> "COM33 FT232R USB UART A50285BI (poor configuration)").
std::string PortRingLabel(const std::string &label, const std::string &adapter);
// Why the port did not open, for the user (Linux addition beside the program's "Could not open port!"),
// from the library's error value: permission denied says what would let the user open the device (see
// PermissionAdvice); no such device, no terminal, another device, input/output error and in use each
// say so. Without a reason the plain text.
std::string PortOpenFailureText(int32_t error, const std::string &device);

// What decides the advice after a refused open: who may open the device, and what the user has.
struct DeviceAccess {
  bool known = false; // the device could be looked at
  std::string owner;  // user and group names of the device
  std::string group;
  unsigned mode = 0;         // permission bits
  bool groupMayOpen = false; // a group other than root's with read and write
  bool inGroup = false;      // the user is a member of that group in the group database
  bool inGroupNow = false;   // and this process already has it
  bool udevRuleInstalled = false;
  std::string suggestedGroup;    // a group to give the device when its own cannot help
  bool inSuggestedGroup = false; // the user is a member of it
};
DeviceAccess DeviceAccessOf(const std::string &device);
// The text after "Permission denied on <shown>": the device's own group when it may open the device,
// else the mode that lets no group open it; the udev rule only when it is not installed.
std::string PermissionAdvice(const std::string &shown, const DeviceAccess &access);
