/*
 * Tests the naming layer. FixedComNumber gives a tty a COM number from its family, and
 * InterfaceTypeOf picks a port type from the drivers of the device's ancestors and its FTDI
 * latency. NamePorts joins the enumerated devices with KVB_PORTS.ini entries into one list. INI
 * ports come first in file order, then family-numbered ports in ascending order, then devices
 * without a family number from COM97 on, flagged by the fourth field. An INI entry takes over the
 * device it points to and the name it uses, and an entry whose path is missing is dropped with a
 * warning.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ports/port_naming.h"
#include "tests/common/test_support.h"

namespace sk::ports {
namespace {

struct FixedNumberCase {
  const char *sysname;
  std::optional<int> number;
};

TEST(FixedComNumber, FollowsTheDeviceFamilyRule) {
  // ttyS N maps to N+1, ttyUSB N to N+33 and ttyACM N to N+65, so ttyACM31 is COM96, the last
  // below the COM97 range. The suffix must be decimal digits only; an empty, lettered,
  // trailing-character or signed suffix, or an unknown family such as ttyAMA or rfcomm, gives no
  // number.
  const FixedNumberCase cases[] = {
      {"ttyS0", 1},
      {"ttyS3", 4},
      {"ttyUSB0", 33},
      {"ttyUSB2", 35},
      {"ttyACM0", 65},
      {"ttyACM31", 96},
      {"ttyAMA0", std::nullopt},
      {"ttyS", std::nullopt},
      {"ttySx", std::nullopt},
      {"ttyUSB1a", std::nullopt},
      {"ttyUSB-1", std::nullopt},
      {"rfcomm0", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FixedComNumber(c.sysname), c.number) << c.sysname;
  }
}

struct TypeCase {
  const char *what;
  std::vector<DeviceAncestor> ancestors;
  std::optional<int> latency;
  int32_t type;
};

TEST(InterfaceTypeOf, ComesFromTheDriver) {
  // FTDI with latency 1 is kTypeFtdi and with 16 is kTypeFtdiPoor, while an unreadable latency is
  // not counted as poor. Other USB drivers give kTypeUsb, and an 8250 is found as serial even
  // behind serial-base levels. A pci parent is also serial; an unknown bus or no ancestors at all
  // gives kTypeOther.
  const TypeCase cases[] = {
      {"ftdi, latency 1", {{"usb-serial", "ftdi_sio"}, {"usb", "usb"}}, 1, kTypeFtdi},
      {"ftdi, latency 16", {{"usb-serial", "ftdi_sio"}, {"usb", "usb"}}, 16, kTypeFtdiPoor},
      {"ftdi, latency unreadable", {{"usb-serial", "ftdi_sio"}}, std::nullopt, kTypeFtdi},
      {"prolific", {{"usb-serial", "pl2303"}, {"usb", "usb"}}, std::nullopt, kTypeUsb},
      {"cdc_acm", {{"usb", "cdc_acm"}, {"usb", "usb"}}, std::nullopt, kTypeUsb},
      {"8250 platform", {{"platform", "serial8250"}}, std::nullopt, kTypeSerial},
      {"8250 serial-base",
       {{"serial-base", "port"}, {"serial-base", "ctrl"}, {"platform", "serial8250"}},
       std::nullopt,
       kTypeSerial},
      {"pci card", {{"pci", "serial"}}, std::nullopt, kTypeSerial},
      {"unknown bus", {{"bluetooth", ""}}, std::nullopt, kTypeOther},
      {"nothing known", {}, std::nullopt, kTypeOther},
  };
  for (const auto &c : cases) {
    // Only the ancestors and latency vary; the name and path are placeholders.
    TtyDevice device{"ttyX0", "/dev/ttyX0", c.ancestors, c.latency, {}};
    EXPECT_EQ(InterfaceTypeOf(device), c.type) << c.what;
  }
}

// One parent, no latency and empty adapter details.
TtyDevice Device(const std::string &sysname, const std::string &path, DeviceAncestor parent) {
  return TtyDevice{sysname, path, {std::move(parent)}, std::nullopt, {}};
}

const DeviceAncestor kUart{"platform", "serial8250"};
const DeviceAncestor kAcm{"usb", "cdc_acm"};

TEST(NamePorts, NamesByFamilyAndListsByComNumber) {
  // The input is in mixed order, and the expected list comes out sorted by COM number.
  const std::vector<TtyDevice> devices = {
      Device("ttyUSB0", "/dev/ttyUSB0", {"usb-serial", "pl2303"}),
      Device("ttyS0", "/dev/ttyS0", kUart),
      Device("ttyXRUSB0", "/dev/ttyXRUSB0", kAcm),
      Device("ttyAMA0", "/dev/ttyAMA0", kUart),
      Device("ttyACM1", "/dev/ttyACM1", kAcm),
      Device("ttyS2", "/dev/ttyS2", kUart),
  };
  std::vector<std::string> warnings;
  // ttyS2 becomes COM3. ttyAMA0 and ttyXRUSB0 have no family number, so they get COM97 and COM98
  // in input order, marked true.
  const std::vector<PortInfo> expected = {
      {"COM1", "/dev/ttyS0", kTypeSerial},          {"COM3", "/dev/ttyS2", kTypeSerial},
      {"COM33", "/dev/ttyUSB0", kTypeUsb},          {"COM66", "/dev/ttyACM1", kTypeUsb},
      {"COM97", "/dev/ttyAMA0", kTypeSerial, true}, {"COM98", "/dev/ttyXRUSB0", kTypeUsb, true},
  };
  EXPECT_EQ(NamePorts(devices, {}, &warnings), expected);
  EXPECT_TRUE(warnings.empty());
}

TEST(NamePorts, IniPortsComeFirstInFileOrderAndRenameTheirDevice) {
  // Stand-ins for device nodes: the rename must match a device also through another path to it.
  const auto folder = sk::test::TestFolder();
  const std::string usb = (folder / "ttyUSB0").string();
  const std::string pty = (folder / "pty7").string();
  sk::test::WriteFileBytes(usb, "");
  sk::test::WriteFileBytes(pty, "");
  const std::string usbLink = (folder / "by-id-adapter").string();
  std::filesystem::remove(usbLink);
  std::filesystem::create_symlink(usb, usbLink);

  const std::vector<TtyDevice> devices = {
      Device("ttyS0", "/dev/ttyS0", kUart),
      TtyDevice{"ttyUSB0", usb, {{"usb-serial", "ftdi_sio"}}, 16, {}},
  };
  // The 60-character name is expected to come back cut to 49 characters.
  const std::string longName(60, 'P');
  // COM5 reaches ttyUSB0 through the symlink, so that device is not listed again as COM33 and COM5
  // takes its FtdiPoor type (latency 16). The first COM1 names a missing file and is dropped with
  // a warning. The later COM1 then takes that name, which pushes ttyS0 out of COM1 into COM97.
  const std::vector<PortsIniEntry> ini = {
      {"COM20", pty}, {"COM5", usbLink}, {"COM1", (folder / "missing").string()}, {longName, pty + "-again"},
      {"COM1", pty}, // same device twice is not this layer's concern; the name collides below
  };
  sk::test::WriteFileBytes(pty + "-again", "");
  std::vector<std::string> warnings;
  const auto ports = NamePorts(devices, ini, &warnings);

  const std::vector<PortInfo> expected = {
      {"COM20", pty, kTypeOther},
      {"COM5", usbLink, kTypeFtdiPoor},
      {std::string(49, 'P'), pty + "-again", kTypeOther},
      {"COM1", pty, kTypeOther},
      {"COM97", "/dev/ttyS0", kTypeSerial, true}, // its own name is taken by the file
  };
  EXPECT_EQ(ports, expected);
  // Only the missing path warns; the duplicate pty device is not reported at this layer.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("missing"), std::string::npos) << warnings[0];
}

// With real device nodes too: a /dev/serial/by-id link in KVB_PORTS.ini renames the device it leads to
// (the standard library's path comparison refuses two device files).
TEST(NamePorts, ALinkToADeviceNodeRenamesThatDevice) {
  // The name has the shape of a by-id link, and it points at /dev/null so that the match has to be
  // made between two real device files.
  const std::string link = (sk::test::TestFolder() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);
  const std::vector<TtyDevice> devices = {
      TtyDevice{"ttyUSB0", "/dev/null", {{"usb-serial", "ftdi_sio"}}, 1, {}}};
  // A null warnings pointer is accepted.
  const auto ports = NamePorts(devices, {{"COM5", link}}, nullptr);
  // The port keeps the link as its path and takes the type of the device it leads to: kTypeFtdi,
  // since the latency is 1.
  const std::vector<PortInfo> expected = {{"COM5", link, kTypeFtdi}};
  EXPECT_EQ(ports, expected);
}

} // namespace
} // namespace sk::ports
