#pragma once
// A simulated sysfs and udev for the tests of the udev path (the program runs under umockdev-run), with
// the devices those tests share.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <string>

namespace sk::test {

// An FTDI USB serial adapter as ttyUSB0, its latency timer at 16 ms. Parents first: umockdev sends each
// device's "add" as it makes it, and the kernel makes an adapter's tty only once the USB parts it hangs
// from, with their attributes, are there.
inline constexpr const char *kFtdiAdapter =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0\n"
    "E: DRIVER=ftdi_sio\n"
    "E: SUBSYSTEM=usb-serial\n"
    "L: driver=../../../../../../../bus/usb-serial/drivers/ftdi_sio\n"
    "A: latency_timer=16\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\n"
    "N: ttyUSB0\n"
    "E: DEVNAME=/dev/ttyUSB0\n"
    "E: SUBSYSTEM=tty\n";
// The adapter's USB interface: removing it removes the adapter.
inline constexpr const char *kFtdiInterface = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";
inline constexpr const char *kFtdiSerialPort =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0";

// A UART on the main board as ttyS0.
inline constexpr const char *kUart = "P: /devices/platform/serial8250/tty/ttyS0\n"
                                     "N: ttyS0\n"
                                     "E: DEVNAME=/dev/ttyS0\n"
                                     "E: SUBSYSTEM=tty\n"
                                     "\n"
                                     "P: /devices/platform/serial8250\n"
                                     "E: DRIVER=serial8250\n"
                                     "E: SUBSYSTEM=platform\n";
inline constexpr const char *kUartTty = "/sys/devices/platform/serial8250/tty/ttyS0";

// A fresh, empty testbed for each test; the test is skipped when the program does not run under
// umockdev-run.
class UmockdevTestbed : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Adds the devices of a description in umockdev's text form, in its order.
  void AddDevices(const std::string &description);
  // Removes a device and all below it. umockdev sends no event for a device it has removed; a change of
  // the UART (kUart, which must be there) stands in for it.
  void RemoveDevices(const std::string &sysPath);

  UMockdevTestbed *testbed = nullptr;
};

} // namespace sk::test
