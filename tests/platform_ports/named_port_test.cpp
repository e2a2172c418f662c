// The device behind one port name, found without a whole scan where the name allows, and the same as
// the scan's naming where it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/named_port.h"
#include "tests/common/test_support.h"

namespace {

namespace fs = std::filesystem;
using sk::ports::DeviceOfPortName;
using sk::ports::NamedPortPlaces;

class NamedPort : public ::testing::Test {
protected:
  void SetUp() override {
    // A folder of each test's own: the tests share the process's folder.
    root = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root);
    places.sysfs = root / "sys";
    places.dev = root / "dev";
    places.portsIni = root / "KVB_PORTS.ini";
    fs::create_directories(places.dev);
    places.scan = [this] {
      ++scans;
      sk::ports::PortScan scan;
      scan.ports = scanned;
      return scan;
    };
  }
  // A tty the enumeration would list (with a parent device); uartType as the 8250 driver gives it.
  void AddTty(const std::string &sysname, std::optional<int> uartType = std::nullopt) {
    fs::create_directories(places.sysfs / "class/tty" / sysname / "device");
    if (uartType) {
      sk::test::WriteFileBytes((places.sysfs / "class/tty" / sysname / "type").string(),
                               std::to_string(*uartType) + "\n");
    }
    sk::test::WriteFileBytes((places.dev / sysname).string(), "");
  }
  std::string Dev(const std::string &sysname) const { return (places.dev / sysname).string(); }

  fs::path root;
  NamedPortPlaces places;
  std::vector<sk::ports::PortInfo> scanned;
  int scans = 0;
};

TEST_F(NamedPort, FixedNumbersNeedNoScan) {
  AddTty("ttyS0", 4);
  AddTty("ttyS1", 0); // no chip behind it: not a port
  AddTty("ttyUSB0");
  AddTty("ttyACM2");
  fs::create_directories(places.sysfs / "class/tty/tty5"); // a virtual console: no parent
  sk::test::WriteFileBytes(Dev("tty5"), "");
  struct Case {
    std::string name;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"COM1", Dev("ttyS0")},    {"COM2", std::nullopt},  {"COM33", Dev("ttyUSB0")},
      {"COM67", Dev("ttyACM2")}, {"COM34", std::nullopt}, {"COM6", std::nullopt},
      {"COM0", std::nullopt},    {"com1", std::nullopt},  {"COM01", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DeviceOfPortName(c.name, places), c.device) << c.name;
  }
  EXPECT_EQ(scans, 0);
}

TEST_F(NamedPort, KvbPortsIniNamesComeFirst) {
  AddTty("ttyUSB0");
  sk::test::WriteFileBytes((root / "pts9").string(), "");
  sk::test::WriteFileBytes(places.portsIni.string(), "[PORTS]\nCOM33=" + (root / "pts9").string() +
                                                         "\nCOM0=" + (root / "gone").string() +
                                                         "\nCOM1=" + (root / "gone").string() + "\n");
  EXPECT_EQ(DeviceOfPortName("COM33", places), (root / "pts9").string()) << "before the fixed number";
  EXPECT_EQ(DeviceOfPortName("COM0", places), std::nullopt) << "a line whose device is gone names no port";
  AddTty("ttyS0", 4);
  EXPECT_EQ(DeviceOfPortName("COM1", places), Dev("ttyS0")) << "nor takes the number from its device";
  EXPECT_EQ(scans, 0);
}

// Where only the whole scan can tell, it is asked: numbers from COM97 on, a number two devices could
// have, a device KVB_PORTS.ini renames. A name that is no COM number is only ever KVB_PORTS.ini's.
TEST_F(NamedPort, TheScanAnswersWhatTheNameCannotTell) {
  AddTty("ttyS72", 4);
  AddTty("ttyUSB40");
  AddTty("ttyUSB1");
  sk::test::WriteFileBytes(places.portsIni.string(), "[PORTS]\nBUS=" + Dev("ttyUSB1") + "\n");
  scanned = {{"COM97", "/dev/ttyXR0", 0, true}, {"COM73", Dev("ttyUSB40"), 3}, {"OTHER", "/dev/ttyXR1", 0}};
  EXPECT_EQ(DeviceOfPortName("COM97", places), "/dev/ttyXR0");
  EXPECT_EQ(DeviceOfPortName("COM73", places), Dev("ttyUSB40"));
  EXPECT_EQ(DeviceOfPortName("COM34", places), std::nullopt) << "renamed by KVB_PORTS.ini";
  EXPECT_EQ(DeviceOfPortName("COM98", places), std::nullopt);
  EXPECT_EQ(scans, 4);
  EXPECT_EQ(DeviceOfPortName("OTHER", places), std::nullopt);
  EXPECT_EQ(DeviceOfPortName("BUS", places), Dev("ttyUSB1"));
  EXPECT_EQ(scans, 4);
}

} // namespace
