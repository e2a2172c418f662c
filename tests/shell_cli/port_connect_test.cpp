// Why a port did not open, as the command line and the window tell it, and how the port ring names a
// port.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kvb_vov2.h"
#include "shell/core/port_connect.h"
#include "tests/common/test_support.h"

namespace {

// Each error code maps to one fixed sentence behind the shared prefix, and code 0 gets the prefix
// alone. Access denial is checked apart at the end because its text depends on the live device's
// owner, group and mode, so its expectation is built by calling PermissionAdvice and
// DeviceAccessOf themselves.
TEST(PortOpenFailureText, EachReasonSaysWhatToDo) {
  struct Case {
    int32_t error;
    std::string expected;
  };
  const std::string device = "/dev/ttyUSB7"; // does not exist here
  const Case cases[] = {
      {0, "Could not open port!"},
      {KVB_ERROR_PORT_IN_USE, "Could not open port! The port is in use by another program."},
      {KVB_ERROR_PORT_NOT_FOUND,
       "Could not open port! No such device: /dev/ttyUSB7 (is the adapter plugged in?)."},
      {KVB_ERROR_PORT_IO,
       "Could not open port! Input/output error on /dev/ttyUSB7: the adapter does not answer "
       "(unplug it and plug it in again)."},
      {KVB_ERROR_PORT_CHANGED, "Could not open port! /dev/ttyUSB7 led to another device while it was opened: "
                               "nothing was set on it (choose the port again)."},
      {KVB_ERROR_NOT_A_PORT, "Could not open port! /dev/ttyUSB7 is not a terminal device."},
      {KVB_ERROR_PORT_FAILED, "Could not open port! The system refused /dev/ttyUSB7 (the trace names why)."},
  };
  for (const Case &c : cases) {
    // Streaming the code makes a failing row name its own error code.
    EXPECT_EQ(PortOpenFailureText(c.error, device), c.expected) << c.error;
  }
  EXPECT_EQ(PortOpenFailureText(KVB_ERROR_PORT_ACCESS, device),
            "Could not open port! " + PermissionAdvice(device, DeviceAccessOf(device)));
}

// The advice names what would let the user open the device: its own group when that group may, the
// session when the user joined the group after it began, the mode when no group may; the udev rule only
// when it is not installed.
TEST(PermissionAdvice, NamesWhatWillHelp) {
  struct Case {
    const char *what;
    DeviceAccess access;
    std::string expected;
  };
  const std::string dev = "/dev/ttyUSB0";
  // Builds a known device owned by root with dialout as the suggested group; inSuggestedGroup is
  // true only when the user is in the device's group and that group is dialout, so a uucp device
  // never counts as the suggested group.
  const auto device = [](const char *group, unsigned mode, bool groupMayOpen, bool inGroup, bool inGroupNow,
                         bool rule) {
    DeviceAccess access;
    access.known = true;
    access.owner = "root";
    access.group = group;
    access.mode = mode;
    access.groupMayOpen = groupMayOpen;
    access.inGroup = inGroup;
    access.inGroupNow = inGroupNow;
    access.udevRuleInstalled = rule;
    access.suggestedGroup = "dialout";
    access.inSuggestedGroup = inGroup && std::string(group) == "dialout";
    return access;
  };
  // The lambda derives inSuggestedGroup as false for group root, so it is set by hand: a user
  // already in dialout gets only the chgrp and chmod advice, unlike the 0640 row, which also asks
  // for usermod.
  DeviceAccess rootOnlyInDialout = device("root", 0600, false, false, false, true);
  rootOnlyInDialout.inSuggestedGroup = true;
  // known is left unset, so only the bare denial sentence is expected, with no owner, mode or
  // advice, even though the rule is installed.
  DeviceAccess unknownWithRule;
  unknownWithRule.udevRuleInstalled = true;
  // The "rule not installed" row differs from the first only in udevRuleInstalled, so the udev
  // sentence is appended only when the rule is missing.
  const Case cases[] = {
      {"not in the device's group", device("dialout", 0660, true, false, false, true),
       "Permission denied on /dev/ttyUSB0 (root:dialout, mode 0660). Add the user to the group dialout (sudo "
       "usermod -aG dialout $USER), then log in again."},
      {"another group of its own", device("uucp", 0660, true, false, false, true),
       "Permission denied on /dev/ttyUSB0 (root:uucp, mode 0660). Add the user to the group uucp (sudo "
       "usermod -aG uucp $USER), then log in again."},
      {"joined after the session began", device("dialout", 0660, true, true, false, true),
       "Permission denied on /dev/ttyUSB0 (root:dialout, mode 0660). The user is in the group dialout, but "
       "this session began before: log in again."},
      {"root:root 0600, already in dialout", rootOnlyInDialout,
       "Permission denied on /dev/ttyUSB0 (root:root, mode 0600). Its mode lets no group open it: give it "
       "one, e.g. sudo chgrp dialout /dev/ttyUSB0 && sudo chmod 0660 /dev/ttyUSB0 (until the device comes "
       "again)."},
      {"group without write", device("dialout", 0640, false, false, false, true),
       "Permission denied on /dev/ttyUSB0 (root:dialout, mode 0640). Its mode lets no group open it: give "
       "it one, e.g. sudo chgrp dialout /dev/ttyUSB0 && sudo chmod 0660 /dev/ttyUSB0 (until the device "
       "comes again), and add the user to that group (sudo usermod -aG dialout $USER, then log in again)."},
      {"rule not installed", device("dialout", 0660, true, false, false, false),
       "Permission denied on /dev/ttyUSB0 (root:dialout, mode 0660). Add the user to the group dialout (sudo "
       "usermod -aG dialout $USER), then log in again. Or install the udev rule 60-servicekit.rules."},
      {"device unknown, rule installed", unknownWithRule, "Permission denied on /dev/ttyUSB0."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PermissionAdvice(dev, c.access), c.expected) << c.what;
  }
}

// The facts come from the device and the user: a file of the user's own group, with and without the
// group's right to write.
TEST(DeviceAccessOf, ReadsOwnerGroupModeAndMembership) {
  // The file is created by the test process and so carries its effective group, which is why
  // inGroupNow is expected true.
  sk::test::WriteFileBytes("device", "");
  ASSERT_EQ(chmod("device", 0660), 0);
  DeviceAccess access = DeviceAccessOf("device");
  ASSERT_TRUE(access.known);
  EXPECT_EQ(access.mode, 0660u);
  // When the process runs with group 0, the file's group is root, and the expectation turns to
  // false.
  EXPECT_EQ(access.groupMayOpen, getegid() != 0);
  EXPECT_TRUE(access.inGroupNow);
  // Mode 0600 takes the group's rights away, so groupMayOpen is false whatever the group is.
  ASSERT_EQ(chmod("device", 0600), 0);
  access = DeviceAccessOf("device");
  EXPECT_EQ(access.mode, 0600u);
  EXPECT_FALSE(access.groupMayOpen);
  EXPECT_FALSE(DeviceAccessOf("no-such-device").known);
}

// A parenthesised note on the port name moves behind the adapter text; an empty adapter leaves the
// name unchanged.
TEST(PortRingLabel, TheAdapterFollowsTheName) {
  EXPECT_EQ(PortRingLabel("COM33", "FT232R USB UART A50285BI"), "COM33 FT232R USB UART A50285BI");
  EXPECT_EQ(PortRingLabel("COM34 (poor configuration)", "FT232R USB UART A9XK2"),
            "COM34 FT232R USB UART A9XK2 (poor configuration)");
  EXPECT_EQ(PortRingLabel("COM1", ""), "COM1");
}

TEST(DevicePathOfPort, APathNamesItself) {
  EXPECT_EQ(DevicePathOfPort("/dev/serial/by-id/x"), "/dev/serial/by-id/x");
  // A COM name absent from the port list maps to the empty string rather than to a path.
  EXPECT_EQ(DevicePathOfPort("COM255"), "") << "no such port listed";
}

} // namespace
