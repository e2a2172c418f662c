// The port list of "--list-ports" and the adapter text of the window's port ring.
#include "platform/ports/port_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports/port_naming.h"
#include "tests/common/test_support.h"

namespace sk::ports {
namespace {

// Builds a USB-serial tty whose only ancestor is the usb-serial bus with the given driver; a
// nullopt latency stands for one that could not be read.
TtyDevice Adapter(const std::string &sysname, const std::string &driver, const std::string &model,
                  const std::string &serial, std::optional<int> latency) {
  // With no model there is no by-id link, so the table is expected to print "-" in that column.
  const std::string byId = model.empty() ? "" : "/dev/serial/by-id/usb-" + serial + "-if00-port0";
  return TtyDevice{
      sysname, "/dev/" + sysname, {{"usb-serial", driver}}, latency, {driver, model, serial, byId}};
}

TEST(PortDetails, TableNamesEveryPortWithItsAdapterAndLatency) {
  const std::vector<TtyDevice> devices = {
      Adapter("ttyUSB0", "ftdi_sio", "FT232R USB UART", "A50285BI", 1),
      Adapter("ttyUSB1", "ftdi_sio", "FT232R USB UART", "A9XK2", 16),
      Adapter("ttyACM0", "cdc_acm", "", "", std::nullopt),
  };
  // "pty" is a plain file named by an INI entry; it keeps its INI name COM99 and is listed first,
  // ahead of the devices named by family.
  sk::test::WriteFileBytes("pty", "");
  const std::vector<PortsIniEntry> ini = {{"COM99", "pty"}};
  const std::vector<PortDetails> ports = JoinPortDetails(NamePorts(devices, ini, nullptr), devices);
  // One INI port plus the three devices.
  ASSERT_EQ(ports.size(), 4u);
  // Columns are padded to the widest entry plus two spaces; 16 ms latency carries the slow note
  // while 1 ms does not, and a port with no adapter data shows "-" in every adapter column.
  EXPECT_EQ(
      PortTableText(ports),
      "PORT   DEVICE        BY-ID                                      DRIVER    MODEL            SERIAL    "
      "LATENCY\n"
      "COM99  pty           -                                          -         -                -         "
      "-\n"
      "COM33  /dev/ttyUSB0  /dev/serial/by-id/usb-A50285BI-if00-port0  ftdi_sio  FT232R USB UART  A50285BI  "
      "1 ms\n"
      "COM34  /dev/ttyUSB1  /dev/serial/by-id/usb-A9XK2-if00-port0     ftdi_sio  FT232R USB UART  A9XK2     "
      "16 ms (slow; the udev rule sets 1 ms)\n"
      "COM65  /dev/ttyACM0  -                                          cdc_acm   -                -         "
      "-\n");
}

TEST(PortDetails, AdapterLabelIsModelAndSerial) {
  struct Case {
    std::string model, serial, label;
  };
  // The label joins model and serial with one space and drops whichever half is empty without a
  // stray space; both empty gives an empty label.
  const Case cases[] = {{"FT232R USB UART", "A50285BI", "FT232R USB UART A50285BI"},
                        {"CP2102 USB to UART", "", "CP2102 USB to UART"},
                        {"", "0001", "0001"},
                        {"", "", ""}};
  for (const Case &c : cases) {
    PortDetails details;
    details.adapter.model = c.model;
    details.adapter.serialNumber = c.serial;
    EXPECT_EQ(AdapterLabel(details), c.label) << c.model << "|" << c.serial;
  }
}

} // namespace
} // namespace sk::ports
