// Ports the list does not hold: a terminal device path a caller names gets an id of its own, and a
// connect reads the list afresh, so it opens the device the port's name stands for now.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "tests/bus_ports/bus_fakes.h"
#include "tests/common/test_support.h"

namespace kvb::test {
namespace {

constexpr uint32_t kMessage = 0x8003;

Posted New(int32_t id) {
  return PortNewPosted(kMessage, id);
}
Posted Lost(int32_t id) {
  return PortLostPosted(kMessage, id);
}

// A pseudo-terminal whose slave stands for a device that no scan lists (a socat or network tty).
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      path = ptsname(master);
    }
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) {
      close(master);
      master = -1;
    }
  }
  int master = -1;
  std::string path;
};

class PortsOnDemand : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(pty.path.empty());
    world->setPorts({{"COM1", KVB_PORT_SERIAL}, {"COM3", KVB_PORT_FTDI}});
    library = std::make_unique<BusLibrary>(FakeParts(world));
    ASSERT_EQ(library->StartEventHandling(events.handle(), kMessage), 0);
    events.clear();
  }
  std::string nameOf(int32_t id) {
    char name[64] = {};
    return library->GetInterfaceName(id, name, sizeof name) > 0 ? name : "";
  }

  Pty pty;
  std::shared_ptr<World> world = std::make_shared<World>();
  RecordingTarget events;
  RecordingTarget portEvents;
  std::unique_ptr<BusLibrary> library;
};

TEST_F(PortsOnDemand, ATerminalPathGetsAnIdOnceAndItsLinksFindIt) {
  const int32_t id = library->GetInterfaceIdByName(pty.path.c_str());
  ASSERT_EQ(id, 2) << "the next id after the listed ports";
  EXPECT_EQ(events.events(), std::vector<Posted>{New(2)});
  EXPECT_EQ(nameOf(id), pty.path);
  EXPECT_TRUE(library->IsInterfaceFree(id));

  std::filesystem::create_symlink(pty.path, "by-id-link");
  const std::string link = (std::filesystem::current_path() / "by-id-link").string();
  EXPECT_EQ(library->GetInterfaceIdByName(pty.path.c_str()), id);
  EXPECT_EQ(library->GetInterfaceIdByName(link.c_str()), id) << "a link leads to the same port";
  EXPECT_EQ(events.events().size(), 1u) << "reported once";

  ASSERT_EQ(library->ConnectEvent(id, portEvents.handle(), kMessage), id);
  EXPECT_EQ(world->ports[pty.path].made, 1) << "the connection opens the path named";
}

TEST_F(PortsOnDemand, APathThatIsNoTerminalIsRefusedAndListsNothing) {
  sk::test::WriteFileBytes("plain-file", "");
  const std::string file = (std::filesystem::current_path() / "plain-file").string();
  for (const std::string &path : {file, std::string("/dev/null"), std::string("/dev/kvb-no-such-tty"),
                                  std::filesystem::current_path().string()}) {
    EXPECT_EQ(library->GetInterfaceIdByName(path.c_str()), KVB_ERR_UNKNOWN_PORT) << path;
  }
  EXPECT_EQ(library->GetInterfaceIdByName("COM7"), KVB_ERR_UNKNOWN_PORT) << "names stay as listed";
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(library->GetInterfaceIdByName("/dev/COM3"), 1) << "a listed device keeps its port";
}

TEST_F(PortsOnDemand, APathPortStaysAtPlugEventsWhileItsDeviceIsThere) {
  const int32_t id = library->GetInterfaceIdByName(pty.path.c_str());
  ASSERT_EQ(id, 2);
  events.clear();
  world->firePlugEvent();
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(library->GetInterfaceIdByName(pty.path.c_str()), id);

  pty.Close(); // the pseudo-terminal goes away with its master
  world->firePlugEvent();
  EXPECT_EQ(events.events(), std::vector<Posted>{Lost(id)});
  EXPECT_EQ(nameOf(id), "");
}

// The simulator came back on another pseudo-terminal and KVB_PORTS.ini names that one now, without any
// plug event: the connect opens the new device under the port's id and name, never the old one.
TEST_F(PortsOnDemand, AConnectOpensTheDeviceTheNameStandsForNow) {
  {
    std::lock_guard guard(world->lock);
    world->scan.ports[1].devicePath = "/dev/pts/new";
  }
  ASSERT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), 1);
  EXPECT_EQ(world->ports["/dev/pts/new"].made, 1);
  EXPECT_EQ(world->port("COM3").made, 0) << "the device the name stood for before is not touched";
  EXPECT_TRUE(events.events().empty()) << "the same port, under its id and name";
  EXPECT_EQ(library->GetInterfaceIdByName("COM3"), 1);
}

TEST_F(PortsOnDemand, AConnectToAPortThatIsGoneNowOpensNothing) {
  world->setPorts({{"COM1", KVB_PORT_SERIAL}});
  EXPECT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(world->port("COM3").made, 0);
  EXPECT_EQ(events.events(), std::vector<Posted>{Lost(1)});
}

// A connected port is never moved to another device under its connection: when its name went to
// another device, it is lost as at a plug event, and the device is a new port.
TEST_F(PortsOnDemand, AConnectedPortWhoseNameMovedIsLostNotMoved) {
  ASSERT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), 1);
  {
    std::lock_guard guard(world->lock);
    world->scan.ports[1].devicePath = "/dev/pts/new";
  }
  ASSERT_EQ(library->ConnectEvent(0, portEvents.handle(), kMessage), 0);
  EXPECT_EQ(world->port("COM3").stopped, 1);
  EXPECT_EQ(world->ports["/dev/pts/new"].made, 0);
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(1), New(2)}));
}

} // namespace
} // namespace kvb::test
