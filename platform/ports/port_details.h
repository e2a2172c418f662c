#pragma once
// The ports as the bus library names them, with what the system tells of each adapter: for the port
// list of the command line and the adapter text beside a port's name in the window.
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/port_info.h"
#include "platform/ports/port_naming.h"

namespace sk::ports {

struct PortDetails {
  PortInfo port;
  AdapterDetails adapter;
  std::optional<int> latencyTimer; // FTDI adapters only
};

struct PortDetailsScan {
  std::vector<PortDetails> ports;
  std::optional<std::string> failure;
  std::vector<std::string> warnings;
};

// Joins a scan's ports with the devices it enumerated (a port that KVB_PORTS.ini adds for a device
// that is not enumerated, a pseudo-terminal, has no adapter details).
std::vector<PortDetails> JoinPortDetails(const std::vector<PortInfo> &ports,
                                         const std::vector<TtyDevice> &devices);

// One scan of this machine, as the library makes it.
PortDetailsScan ScanPortDetails();

// "FT232R USB UART A50285BI": model and serial number; empty when neither is known.
std::string AdapterLabel(const PortDetails &details);

// The port list: a head line, then per port its name, device path, by-id link, driver, model, serial
// number and latency state, columns aligned; "-" where nothing is known.
std::string PortTableText(const std::vector<PortDetails> &ports);

} // namespace sk::ports
