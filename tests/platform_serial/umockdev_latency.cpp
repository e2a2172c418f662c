// The latency timer of a USB serial adapter on a simulated sysfs (run under umockdev-run): found from
// the device's name, held at 1 ms while a port is open and set back when it closes; a UART has none.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <string_view>

#include "platform/serial/adapter_latency.h"

namespace sk::serial {
namespace {

constexpr const char *kFtdiAdapter =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\n"
    "N: ttyUSB0\n"
    "E: DEVNAME=/dev/ttyUSB0\n"
    "E: SUBSYSTEM=tty\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0\n"
    "E: DRIVER=ftdi_sio\n"
    "E: SUBSYSTEM=usb-serial\n"
    "A: latency_timer=16\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n";
constexpr const char *kUart = "P: /devices/platform/serial8250/tty/ttyS0\n"
                              "N: ttyS0\n"
                              "E: DEVNAME=/dev/ttyS0\n"
                              "E: SUBSYSTEM=tty\n"
                              "\n"
                              "P: /devices/platform/serial8250\n"
                              "E: DRIVER=serial8250\n"
                              "E: SUBSYSTEM=platform\n";
constexpr const char *kTimer = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer";

class AdapterLatencyOnSysfs : public ::testing::Test {
protected:
  void SetUp() override {
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::string_view(preload).find("umockdev") == std::string_view::npos) {
      GTEST_SKIP() << "runs under umockdev-run";
    }
    testbed = umockdev_testbed_new();
    for (const char *device : {kFtdiAdapter, kUart}) {
      GError *error = nullptr;
      ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, device, &error))
          << (error != nullptr ? error->message : "");
    }
  }
  void TearDown() override {
    if (testbed != nullptr) {
      g_object_unref(testbed);
    }
  }

  UMockdevTestbed *testbed = nullptr;
};

TEST_F(AdapterLatencyOnSysfs, TheTimerIsHeldAtOneMsWhileOpenAndSetBackAtClose) {
  ASSERT_EQ(LatencyTimerPath("/dev/ttyUSB0"), kTimer);
  EXPECT_EQ(ReadLatencyTimer(kTimer), 16);
  {
    LowLatencyHold hold("/dev/ttyUSB0");
    EXPECT_EQ(hold.TimerMs(), 1);
    EXPECT_EQ(ReadLatencyTimer(kTimer), 1);
  }
  EXPECT_EQ(ReadLatencyTimer(kTimer), 16) << "set back at close";
}

TEST_F(AdapterLatencyOnSysfs, ATimerAlreadyLowIsLeftAsItIs) {
  umockdev_testbed_set_attribute(testbed, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0",
                                 "latency_timer", "1");
  {
    LowLatencyHold hold("/dev/ttyUSB0");
    EXPECT_EQ(hold.TimerMs(), 1);
  }
  EXPECT_EQ(ReadLatencyTimer(kTimer), 1);
}

TEST_F(AdapterLatencyOnSysfs, AUartHasNoTimer) {
  EXPECT_EQ(LatencyTimerPath("/dev/ttyS0"), "");
  LowLatencyHold hold("/dev/ttyS0");
  EXPECT_EQ(hold.TimerMs(), std::nullopt);
  EXPECT_EQ(LatencyTimerPath("/dev/ttyNOSUCH"), "");
}

} // namespace
} // namespace sk::serial
