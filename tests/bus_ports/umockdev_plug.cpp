// The udev path for real, on a simulated sysfs (run under umockdev-run): an FTDI adapter is found with
// its latency rating, and plugging and unplugging it reaches the port list through the udev monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "bus/src/bus_library.h"
#include "platform/ports/plug_watcher.h"
#include "platform/ports/system_port_scanner.h"
#include "platform/ports/udev_tty_enumerator.h"
#include "tests/bus_ports/bus_fakes.h"
#include "tests/support/umockdev_testbed.h"

namespace kvb::test {
namespace {

using namespace std::chrono_literals;

// A bare tty record with only a path, a name, a device node, a subsystem and one attribute. The
// enumeration test expects the ttyS1 it describes to be left out of the result.
constexpr const char *kPhantomUart = "P: /devices/platform/serial8250/tty/ttyS1\n"
                                     "N: ttyS1\n"
                                     "E: DEVNAME=/dev/ttyS1\n"
                                     "E: SUBSYSTEM=tty\n"
                                     "A: type=0\n";
// An adapter of a vendor's own driver: its tty has no fixed COM number, so it is named from COM97 on.
std::string VendorAdapter(int index) {
  // For index 0 the USB device sits at .../usb1/1-2 and its tty is ttyXRUSB0, and index 1 gives
  // 1-3 and ttyXRUSB1. The index therefore sets both the path order and the tty name.
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(index + 2);
  const std::string tty = "ttyXRUSB" + std::to_string(index);
  // Three records separated by blank lines: the USB device, then its interface naming the
  // xr_serial driver, then the tty under that interface with the device node /dev/ttyXRUSB<index>.
  return "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n\nP: " + usb + "/" + tty +
         "\nE: DRIVER=xr_serial\nE: SUBSYSTEM=usb\n\nP: " + usb + "/" + tty + "/tty/" + tty + "\nN: " + tty +
         "\nE: DEVNAME=/dev/" + tty + "\nE: SUBSYSTEM=tty\n";
}
// This is the same USB device path that VendorAdapter builds, with the /sys prefix added, for
// unplugVendor to hand to RemoveDevices.
std::string VendorUsb(int index) {
  return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(index + 2);
}

// Fixture over the simulated sysfs, whose helpers add or remove device records through the testbed
// so a test can plug devices before the library starts or while it watches. Unplugging the FTDI
// adapter removes kFtdiInterface, not kFtdiAdapter, the record that plugging added.
class Umockdev : public sk::test::UmockdevTestbed {
protected:
  void plugFtdi() { AddDevices(sk::test::kFtdiAdapter); }
  void addUart() { AddDevices(sk::test::kUart); }
  void unplugFtdi() { RemoveDevices(sk::test::kFtdiInterface); }
  void plugVendor(int index) { AddDevices(VendorAdapter(index)); }
  void unplugVendor(int index) { RemoveDevices(VendorUsb(index)); }
};

TEST_F(Umockdev, EnumerationRatesAnFtdiAdapterAndLeavesOutUartsWithoutAChip) {
  // Three tty devices go in (the UART's ttyS0, the bare ttyS1 and the adapter's ttyUSB0), and two
  // are expected out.
  addUart();
  AddDevices(kPhantomUart);
  plugFtdi();
  std::string failure;
  const auto devices = sk::ports::EnumerateTtyDevices(&failure);
  ASSERT_TRUE(devices.has_value()) << failure;
  // Keyed by sysname so each expectation can look its device up. Two devices with the same name
  // would collapse into one entry, and the size check would fail.
  std::map<std::string, sk::ports::TtyDevice> bySysname;
  for (const auto &device : *devices) {
    bySysname[device.sysname] = device;
  }
  EXPECT_EQ(bySysname.size(), 2u);
  EXPECT_FALSE(bySysname.contains("ttyS1")) << "the UART port without a chip is left out";
  ASSERT_TRUE(bySysname.contains("ttyS0"));
  EXPECT_EQ(sk::ports::InterfaceTypeOf(bySysname["ttyS0"]), KVB_PORT_SERIAL);
  ASSERT_TRUE(bySysname.contains("ttyUSB0"));
  const auto &adapter = bySysname["ttyUSB0"];
  EXPECT_EQ(adapter.devicePath, "/dev/ttyUSB0");
  // The adapter's latency timer reads 16, and with that value InterfaceTypeOf rates it
  // KVB_PORT_FTDI_POOR rather than KVB_PORT_SERIAL.
  EXPECT_EQ(adapter.latencyTimer, 16);
  EXPECT_EQ(sk::ports::InterfaceTypeOf(adapter), KVB_PORT_FTDI_POOR);
}

// Waits until the target has at least count messages.
std::vector<Posted> WaitForEvents(const RecordingTarget &target, size_t count) {
  // Polls every 10 ms for at most 500 rounds, about 5 seconds. On timeout it returns whatever has
  // arrived, so the caller's size assertion turns a missing event into a failure instead of a
  // hang.
  for (int i = 0; i < 500 && target.events().size() < count; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  return target.events();
}

TEST_F(Umockdev, PlugAndUnplugReachThePortList) {
  auto world = std::make_shared<World>();
  LibraryParts parts = FakeParts(world);
  // The fake parts stand in for everything except port discovery. The real scanner and the udev
  // watcher replace theirs, so port changes come from the simulated sysfs.
  parts.scanner = std::make_unique<sk::ports::SystemPortScanner>();
  parts.watcher = sk::ports::MakeUdevPlugWatcher();
  // The UART is added before the library is built, so it is already in the first port list.
  addUart();
  BusLibrary library(std::move(parts));
  RecordingTarget events;
  // 0x7000 comes back as the first field of each event this target records. Starting posts one
  // PORT_NEW for the ports already present, with COM1 as interface 0.
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x7000), 0);
  EXPECT_EQ(events.events(), (std::vector<Posted>{{0x7000, KVB_EVENT_PORT_NEW, 0}}));
  EXPECT_EQ(library.GetInterfaceIdByName("COM1"), 0);
  EXPECT_EQ(library.GetInterfaceType(0), KVB_PORT_SERIAL);

  // The plug reaches the library through the udev monitor, not this thread, hence the wait. The
  // adapter becomes COM33 with the next id, 1, which its event carries.
  plugFtdi();
  auto posted = WaitForEvents(events, 2);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1], (Posted{0x7000, KVB_EVENT_PORT_NEW, 1}));
  EXPECT_EQ(library.GetInterfaceIdByName("COM33"), 1);
  EXPECT_EQ(library.GetInterfaceType(1), KVB_PORT_FTDI_POOR);

  unplugFtdi();
  posted = WaitForEvents(events, 3);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2], (Posted{0x7000, KVB_EVENT_PORT_LOST, 1}));
  // Only the unplugged adapter's name goes away, and COM1 keeps id 0.
  EXPECT_EQ(library.GetInterfaceIdByName("COM33"), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(library.GetInterfaceIdByName("COM1"), 0);
  EXPECT_EQ(library.StartEventHandling(nullptr, 0), 0);
}

// Two adapters of one vendor driver are named in path order; unplugging the first must not end the
// connection of the second, which keeps its name while it stays plugged in.
TEST_F(Umockdev, UnpluggingOneOfTwoVendorAdaptersLeavesTheOtherConnected) {
  auto world = std::make_shared<World>();
  LibraryParts parts = FakeParts(world);
  parts.scanner = std::make_unique<sk::ports::SystemPortScanner>();
  parts.watcher = sk::ports::MakeUdevPlugWatcher();
  // Both adapters are present before the library is built, so the first scan names them: path 1-2
  // gets COM97 and path 1-3 gets COM98.
  addUart();
  plugVendor(0);
  plugVendor(1);
  BusLibrary library(std::move(parts));
  RecordingTarget events;
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x7000), 0);
  const int first = library.GetInterfaceIdByName("COM97");
  const int second = library.GetInterfaceIdByName("COM98");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  RecordingTarget portEvents;
  // ConnectEvent returns the interface id on success. The second adapter gets its own target,
  // tagged 0x7001, apart from the library-wide one.
  ASSERT_EQ(library.ConnectEvent(second, portEvents.handle(), 0x7001), second);
  // Events are counted here so the wait below looks for exactly one more: the loss of the first
  // adapter.
  const size_t before = events.events().size();

  unplugVendor(0);
  const auto posted = WaitForEvents(events, before + 1);
  ASSERT_EQ(posted.size(), before + 1);
  EXPECT_EQ(posted.back(), (Posted{0x7000, KVB_EVENT_PORT_LOST, static_cast<uint32_t>(first)}));
  {
    // World is shared with the library's port threads, so its port table is read under its lock.
    std::lock_guard guard(world->lock);
    EXPECT_EQ(world->ports["/dev/ttyXRUSB1"].stopped, 0) << "the adapter still plugged in stays connected";
  }
  EXPECT_EQ(library.GetInterfaceIdByName("COM98"), second) << "and keeps its name";
  EXPECT_EQ(library.GetInterfaceIdByName("COM97"), KVB_ERR_UNKNOWN_PORT);
  EXPECT_FALSE(library.IsInterfaceFree(second));
  // A short frame sent on the second id must land in /dev/ttyXRUSB1's sent list.
  ASSERT_EQ(library.sendFrame(second, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr), 0);
  {
    std::lock_guard guard(world->lock);
    EXPECT_EQ(world->ports["/dev/ttyXRUSB1"].sent.size(), 1u) << "its frames go to its own device";
  }
  EXPECT_EQ(library.Disconnect(second), 0);
  EXPECT_EQ(library.StartEventHandling(nullptr, 0), 0);
}

} // namespace
} // namespace kvb::test
