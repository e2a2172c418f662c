/*
 * Joins a scan's port list with the tty devices it enumerated and formats the result as an aligned
 * text table. ScanPortDetails runs one system scan that also collects the devices. It pairs each
 * port with the first device whose path is the same string or the same file, and passes the scan's
 * failure and warnings through unchanged.
 */
#include "platform/ports/port_details.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/files/same_file.h"
#include "platform/ports/system_port_scanner.h"

namespace sk::ports {
namespace {

bool SameDevice(const std::string &a, const std::string &b) {
  return a == b || sk::files::SameFile(a, b);
}

std::string LatencyText(const PortDetails &details) {
  // Non-FTDI adapters show "-"; an FTDI adapter whose timer was not read shows "unknown", and any
  // value other than 1 ms is flagged as slow.
  if (details.adapter.driver != "ftdi_sio") {
    return "-";
  }
  if (!details.latencyTimer) {
    return "unknown";
  }
  const std::string text = std::to_string(*details.latencyTimer) + " ms";
  // 16 ms (the driver's default) hands bytes on too late for the bus's send slot.
  return *details.latencyTimer == 1 ? text : text + " (slow; the udev rule sets 1 ms)";
}

std::string OrDash(const std::string &text) {
  return text.empty() ? "-" : text;
}

} // namespace

std::vector<PortDetails> JoinPortDetails(const std::vector<PortInfo> &ports,
                                         const std::vector<TtyDevice> &devices) {
  std::vector<PortDetails> joined;
  joined.reserve(ports.size());
  for (const PortInfo &port : ports) {
    PortDetails details{port, {}, std::nullopt};
    // Matching by file identity as well as by string lets a port named through a link still find
    // its device; a port with no match keeps empty adapter details.
    const auto device = std::find_if(devices.begin(), devices.end(), [&port](const TtyDevice &device) {
      return SameDevice(port.devicePath, device.devicePath);
    });
    if (device != devices.end()) {
      details.adapter = device->adapter;
      details.latencyTimer = device->latencyTimer;
    }
    joined.push_back(std::move(details));
  }
  return joined;
}

PortDetailsScan ScanPortDetails() {
  SystemPortScanner scanner;
  std::vector<TtyDevice> devices;
  PortScan scan = scanner.Scan(&devices);
  return {JoinPortDetails(scan.ports, devices), std::move(scan.failure), std::move(scan.warnings)};
}

std::string AdapterLabel(const PortDetails &details) {
  // With one part missing, the other stands alone with no space; with both missing, the label is
  // empty.
  if (details.adapter.model.empty() || details.adapter.serialNumber.empty()) {
    return details.adapter.model + details.adapter.serialNumber;
  }
  return details.adapter.model + " " + details.adapter.serialNumber;
}

std::string PortTableText(const std::vector<PortDetails> &ports) {
  using Row = std::array<std::string, 7>;
  std::vector<Row> rows{{"PORT", "DEVICE", "BY-ID", "DRIVER", "MODEL", "SERIAL", "LATENCY"}};
  for (const PortDetails &details : ports) {
    rows.push_back({details.port.name, OrDash(details.port.devicePath), OrDash(details.adapter.byIdLink),
                    OrDash(details.adapter.driver), OrDash(details.adapter.model),
                    OrDash(details.adapter.serialNumber), LatencyText(details)});
  }
  std::array<std::size_t, 7> widths{};
  for (const Row &row : rows) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  std::string text;
  for (const Row &row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 < row.size()) {
        // Each column is padded to its widest cell plus two spaces, so a 4-character name in a
        // column 6 wide gets 4 spaces; the last column is not padded, so lines carry no trailing
        // blanks.
        line += std::string(widths[column] - row[column].size() + 2, ' ');
      }
    }
    text += line + "\n";
  }
  return text;
}

} // namespace sk::ports
