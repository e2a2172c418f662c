// Why a port did not open, as the command line and the window tell it, and how the port ring names a
// port.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kvb_vov2.h"
#include "shell/core/port_connect.h"
#include "tests/common/test_support.h"

namespace {

TEST(PortOpenFailureText, EachReasonSaysWhatToDo) {
  struct Case {
    int32_t error;
    std::string expected;
  };
  const std::string device = "/dev/ttyUSB7"; // does not exist here: the group is the usual one
  const Case cases[] = {
      {0, "Could not open port!"},
      {EBUSY, "Could not open port! The port is in use by another program."},
      {EACCES, "Could not open port! Permission denied on /dev/ttyUSB7. Add the user to the group dialout "
               "(sudo usermod -aG dialout $USER, then log in again) or install the udev rule "
               "60-servicekit.rules."},
      {EPERM, "Could not open port! Permission denied on /dev/ttyUSB7. Add the user to the group dialout "
              "(sudo usermod -aG dialout $USER, then log in again) or install the udev rule "
              "60-servicekit.rules."},
      {ENOENT, "Could not open port! No such device: /dev/ttyUSB7 (is the adapter plugged in?)."},
      {ENODEV, "Could not open port! No such device: /dev/ttyUSB7 (is the adapter plugged in?)."},
      {KVB_ERROR_PORT_NOT_FOUND,
       "Could not open port! No such device: /dev/ttyUSB7 (is the adapter plugged in?)."},
      {EIO, "Could not open port! Input/output error on /dev/ttyUSB7: the adapter does not answer (unplug "
            "it and plug it in again)."},
      {EINVAL, "Could not open port! Invalid argument on /dev/ttyUSB7."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PortOpenFailureText(c.error, device), c.expected) << c.error;
  }
}

TEST(PortOpenFailureText, NamesTheDevicesOwnGroup) {
  // A device's own group is named (dialout on Debian, uucp elsewhere), not always dialout.
  const group *tty = getgrnam("tty");
  if (tty == nullptr || geteuid() != 0) {
    GTEST_SKIP() << "needs the group tty and the right to give a file to it";
  }
  sk::test::WriteFileBytes("device", "");
  ASSERT_EQ(chown("device", static_cast<uid_t>(-1), tty->gr_gid), 0);
  const std::string text = PortOpenFailureText(EACCES, "device");
  EXPECT_NE(text.find("to the group tty (sudo usermod -aG tty"), std::string::npos) << text;
}

TEST(PortRingLabel, TheAdapterFollowsTheName) {
  EXPECT_EQ(PortRingLabel("COM33", "FT232R USB UART A50285BI"), "COM33 FT232R USB UART A50285BI");
  EXPECT_EQ(PortRingLabel("COM34 (poor configuration)", "FT232R USB UART A9XK2"),
            "COM34 FT232R USB UART A9XK2 (poor configuration)");
  EXPECT_EQ(PortRingLabel("COM1", ""), "COM1");
}

TEST(DevicePathOfPort, APathNamesItself) {
  EXPECT_EQ(DevicePathOfPort("/dev/serial/by-id/x"), "/dev/serial/by-id/x");
  EXPECT_EQ(DevicePathOfPort("COM255"), "") << "no such port listed";
}

} // namespace
