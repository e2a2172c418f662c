#pragma once
// What a port scan finds: the ports as the bus library lists them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sk::ports {

// Interface types as the bus library reports them.
enum : int32_t { kTypeOther = 0, kTypeSerial = 1, kTypeFtdi = 2, kTypeUsb = 3, kTypeFtdiPoor = 4 };

// Longest port name the library keeps; longer names are cut.
inline constexpr std::size_t kMaxPortNameLength = 49;
// Ports without a fixed COM number are named COMn from this n upwards.
inline constexpr int kFirstFreeComNumber = 97;

struct PortInfo {
  std::string name;       // COMn, or the name KVB_PORTS.ini gives
  std::string devicePath; // what the serial layer opens
  int32_t type = kTypeOther;
  // Named by its place in the path order (COM97 on): the same device may take another such name in a
  // later scan.
  bool pathOrderName = false;

  bool operator==(const PortInfo &) const = default;
};

// The result of one scan. A failed scan (no enumeration possible, settings file unreadable) is told apart
// from an empty one, so that a caller never mistakes a failure for "every port is gone".
struct PortScan {
  std::vector<PortInfo> ports;
  std::optional<std::string> failure; // set when the scan could not be made
  std::vector<std::string> warnings;  // lines of KVB_PORTS.ini that were passed over, and why
};

// Source of port scans; the bus library holds one, tests inject their own.
class PortScanner {
public:
  virtual ~PortScanner() = default;
  virtual PortScan Scan() = 0;
};

} // namespace sk::ports
