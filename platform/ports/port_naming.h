#pragma once
// How enumerated tty devices become the library's ports: interface type from the driver, COMn names,
// and the ports that KVB_PORTS.ini adds or renames.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/port_info.h"
#include "platform/ports/ports_ini.h"

namespace sk::ports {

struct DeviceAncestor {
  std::string subsystem;
  std::string driver;
};

// What a user recognises an adapter by (empty when not known).
struct AdapterDetails {
  std::string driver;       // the nearest driver: ftdi_sio, cp210x, cdc_acm, serial8250 ...
  std::string model;        // the USB product text: FT232R USB UART
  std::string serialNumber; // the USB serial number: A50285BI
  std::string byIdLink;     // /dev/serial/by-id/... that leads to the device
};

// One tty device with a parent, as the enumeration saw it.
struct TtyDevice {
  std::string sysname;                   // ttyUSB0
  std::string devicePath;                // /dev/ttyUSB0
  std::vector<DeviceAncestor> ancestors; // nearest first
  std::optional<int> latencyTimer;       // sysfs latency_timer of an FTDI adapter, when readable
  AdapterDetails adapter;
};

// 8250 and other UARTs 1, ftdi_sio 2 (4 when latency_timer is known and not 1), other USB serial
// drivers 3, anything else 0.
int32_t InterfaceTypeOf(const TtyDevice &device);

// ttyS<k> -> k+1, ttyUSB<k> -> k+33, ttyACM<k> -> k+65; none for other devices.
std::optional<int> FixedComNumber(std::string_view sysname);

// Names the ports: KVB_PORTS.ini entries first, in file order (an entry whose path is an enumerated
// device renames that device and takes its type; other entries are listed when their path exists), then
// the remaining devices by COM number. A device whose fixed number is missing or already taken takes the
// next free number from COM97 upwards, in path order. Entries passed over are told in *warnings.
std::vector<PortInfo> NamePorts(const std::vector<TtyDevice> &devices,
                                const std::vector<PortsIniEntry> &iniEntries,
                                std::vector<std::string> *warnings);

} // namespace sk::ports
