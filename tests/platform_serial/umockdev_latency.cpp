// The latency timer of a USB serial adapter on a simulated sysfs (run under umockdev-run): found from
// the device's name, held at 1 ms while a port is open and set back when it closes; a UART has none.
#include <gtest/gtest.h>

#include <string>

#include "platform/serial/adapter_latency.h"
#include "tests/support/umockdev_testbed.h"

namespace sk::serial {
namespace {

const std::string kTimer = std::string(test::kFtdiSerialPort) + "/latency_timer";

class AdapterLatencyOnSysfs : public test::UmockdevTestbed {
protected:
  void SetUp() override {
    UmockdevTestbed::SetUp();
    if (!IsSkipped()) {
      AddDevices(test::kFtdiAdapter);
      AddDevices(test::kUart);
    }
  }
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
  umockdev_testbed_set_attribute(testbed, test::kFtdiSerialPort, "latency_timer", "1");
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
