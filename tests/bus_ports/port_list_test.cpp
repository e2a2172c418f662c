// The port list: start-up, plug events, ids, and the lock between plug events and the exports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bus/src/port_list_event.h"
#include "tests/bus_ports/bus_fakes.h"

namespace kvb::test {
namespace {

// Message number given to StartEventHandling; every expected Posted below carries it.
constexpr uint32_t kMessage = 0x8002;

// Builds the event a new port posts, with the id as its third field, for comparison with what the
// target recorded.
Posted New(int32_t id) {
  return {kMessage, KVB_EVENT_PORT_NEW, static_cast<uint32_t>(id)};
}
Posted Lost(int32_t id) {
  return {kMessage, KVB_EVENT_PORT_LOST, static_cast<uint32_t>(id)};
}
Posted Listed(int32_t id) {
  return {kMessage, KVB_EVENT_PORT_LISTED, static_cast<uint32_t>(id)};
}

// Start-up lists COM1 (serial) as id 0 and COM3 (FTDI) as id 1. events receives the list events,
// and portEvents is the target the connections post to.
class PortList : public ::testing::Test {
protected:
  void SetUp() override {
    world->setPorts({{"COM1", KVB_PORT_SERIAL}, {"COM3", KVB_PORT_FTDI}});
    library = std::make_unique<BusLibrary>(FakeParts(world));
    ASSERT_EQ(library->StartEventHandling(events.handle(), kMessage), 0);
  }
  // Returns the port's id, or KVB_ERR_UNKNOWN_PORT when no entry has that name.
  int32_t idOf(const char *name) { return library->GetInterfaceIdByName(name); }

  std::shared_ptr<World> world = std::make_shared<World>();
  RecordingTarget events;
  RecordingTarget portEvents;
  std::unique_ptr<BusLibrary> library;
};

// Start-up posts one new-port event per entry in id order and leaves the plug watch running.
TEST_F(PortList, StartUpNumbersThePortsAndReportsEachInIdOrder) {
  EXPECT_EQ(events.events(), (std::vector<Posted>{New(0), New(1)}));
  EXPECT_EQ(idOf("COM1"), 0);
  EXPECT_EQ(idOf("COM3"), 1);
  EXPECT_EQ(library->GetInterfaceType(1), KVB_PORT_FTDI);
  EXPECT_TRUE(world->watching);
}

// Both ports are connected; ConnectEvent returns the id it connected.
TEST_F(PortList, UnplugEndsTheConnectionAndLaterCallsFindNoPort) {
  ASSERT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), 1);
  ASSERT_EQ(library->ConnectEvent(0, portEvents.handle(), kMessage), 0);
  events.clear();

  // COM3 leaves the scan: the plug event posts only Lost(1), stops and frees its fake once, and
  // every later call with id 1 finds no port.
  world->setPorts({{"COM1", KVB_PORT_SERIAL}});
  world->firePlugEvent();

  EXPECT_EQ(events.events(), std::vector<Posted>{Lost(1)});
  const World::Port &gone = world->port("COM3");
  EXPECT_EQ(gone.stopped, 1);
  EXPECT_EQ(gone.freed, 1);
  EXPECT_EQ(library->GetBusType(1), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(library->sendFrame(1, 1, 0x20, 0x05, 0, nullptr), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(library->Disconnect(1), KVB_ERR_UNKNOWN_PORT);
  EXPECT_FALSE(library->IsInterfaceFree(1));
  EXPECT_EQ(idOf("COM3"), KVB_ERR_UNKNOWN_PORT);

  const World::Port &kept = world->port("COM1");
  // Only the lost port's connection ends; COM1 stays connected as bus master.
  EXPECT_EQ(kept.stopped, 0) << "the other port keeps its connection";
  EXPECT_EQ(library->GetBusType(0), KVB_BUS_MASTER);
}

// Devices named from COM97 on take their names in path order at each scan; a port is its device, so
// unplugging the first of two such adapters leaves the second one connected under its name.
TEST_F(PortList, APortIsItsDeviceAndKeepsItsNameWhilePluggedIn) {
  // Replaces the whole scan result under the world lock; each device gets a path of its own, and
  // the last field is true only for names starting with COM9.
  const auto scan = [&](const std::vector<std::pair<std::string, std::string>> &ports) {
    std::lock_guard guard(world->lock);
    world->scan = {};
    for (const auto &[name, path] : ports) {
      world->scan.ports.push_back({name, path, KVB_PORT_USB, name.rfind("COM9", 0) == 0});
    }
  };
  // COM3 is gone from this scan, while the two new devices take the next ids, 2 and 3.
  scan({{"COM1", "/dev/COM1"}, {"COM97", "/dev/ttyXR0"}, {"COM98", "/dev/ttyXR1"}});
  world->firePlugEvent();
  ASSERT_EQ(idOf("COM97"), 2);
  ASSERT_EQ(idOf("COM98"), 3);
  ASSERT_EQ(library->ConnectEvent(3, portEvents.handle(), kMessage), 3);
  events.clear();

  // /dev/ttyXR0 is gone and the scan now calls /dev/ttyXR1 COM97, yet the port stays tied to its
  // device path: only id 2 is lost, and id 3 keeps COM98 and its connection.
  scan({{"COM1", "/dev/COM1"}, {"COM97", "/dev/ttyXR1"}}); // the first adapter is gone
  world->firePlugEvent();
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(2)}));
  EXPECT_EQ(world->ports["/dev/ttyXR1"].stopped, 0) << "the adapter still plugged in stays connected";
  EXPECT_EQ(idOf("COM98"), 3) << "and keeps its name";
  EXPECT_EQ(idOf("COM97"), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(library->GetBusType(3), KVB_BUS_MASTER);
  ASSERT_EQ(library->sendFrame(3, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr), 0);
  EXPECT_EQ(world->ports["/dev/ttyXR1"].sent.size(), 1u) << "its frames go to its own device";

  events.clear();
  // The new /dev/ttyXR2 is listed as COM98, but that name is held by id 3, so the new port gets id
  // 4 under COM99.
  scan({{"COM1", "/dev/COM1"}, {"COM97", "/dev/ttyXR1"}, {"COM98", "/dev/ttyXR2"}}); // a third one
  world->firePlugEvent();
  EXPECT_EQ(events.events(), (std::vector<Posted>{New(4)}));
  EXPECT_EQ(idOf("COM98"), 3) << "a kept port keeps its name";
  EXPECT_EQ(idOf("COM99"), 4) << "the new device takes a free one";

  events.clear();
  // The scan now calls /dev/COM1 COM2: the entry is lost and replaced by a new port, id 5, rather
  // than renamed.
  scan({{"COM2", "/dev/COM1"}, {"COM97", "/dev/ttyXR1"}, {"COM98", "/dev/ttyXR2"}});
  world->firePlugEvent(); // KVB_PORTS.ini names the first device anew: a name of its own is the port's
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(0), New(5)}));
  EXPECT_EQ(idOf("COM2"), 5);
}

// A connection whose device hung up ends at the next plug event, and the device back at its path is a
// new port.
TEST_F(PortList, AHungUpPortEndsAtTheNextPlugEventAndItsDeviceIsANewPort) {
  // COM3 is connected, then its device hangs up while the scan still lists it.
  ASSERT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), 1);
  world->port("COM3").hungUp = true;
  events.clear();
  world->firePlugEvent(); // the same ports
  // The plug event ends the hung-up connection as Lost(1) and adds the same device again as id 2,
  // free; COM1 was never connected, so it still answers KVB_ERR_PORT_NOT_OPEN.
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(1), New(2)}));
  EXPECT_EQ(world->port("COM3").stopped, 1);
  EXPECT_EQ(idOf("COM3"), 2);
  EXPECT_TRUE(library->IsInterfaceFree(2));
  EXPECT_EQ(library->GetBusType(0), KVB_ERR_PORT_NOT_OPEN) << "the other port is untouched";
}

TEST_F(PortList, PlugBackGivesANewIdThatIsNeverReused) {
  ASSERT_EQ(library->ConnectEvent(0, portEvents.handle(), kMessage), 0);
  events.clear();
  const std::vector<std::pair<std::string, int32_t>> both = {{"COM1", 1}, {"COM3", 2}};
  const std::vector<std::pair<std::string, int32_t>> one = {{"COM1", 1}};

  // Each unplug and replug of COM3 takes the next id, 2, then 3, then 4; a lost id is never given
  // out again.
  for (int32_t expectedId : {2, 3, 4}) {
    world->setPorts(one);
    world->firePlugEvent();
    world->setPorts(both);
    world->firePlugEvent();
    EXPECT_EQ(idOf("COM3"), expectedId);
  }
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(1), New(2), Lost(2), New(3), Lost(3), New(4)}));
  EXPECT_EQ(idOf("COM1"), 0);
  EXPECT_FALSE(library->IsInterfaceFree(0)) << "the kept port keeps its connection";
  EXPECT_EQ(world->port("COM1").stopped, 0);

  events.clear();
  // GetAllPorts posts one Listed event per entry, by id: 0 and 4, although only two ports exist.
  EXPECT_EQ(library->GetAllPorts(), 0);
  EXPECT_EQ(events.events(), (std::vector<Posted>{Listed(0), Listed(4)}))
      << "every entry is listed, also one whose id lies beyond the count";
}

TEST_F(PortList, LostPortsAreReportedBeforeNewOnes) {
  // COM1 leaves while COM3 stays id 1, so the plug event posts Lost(0) first and then New(2) and
  // New(3), in scan order.
  world->setPorts({{"COM3", 2}, {"COM7", 3}, {"COM8", 3}});
  world->firePlugEvent();
  EXPECT_EQ(events.events(), (std::vector<Posted>{New(0), New(1), Lost(0), New(2), New(3)}));
  EXPECT_EQ(idOf("COM7"), 2);
  EXPECT_EQ(idOf("COM8"), 3);
}

// A plug event whose scan matches the list changes nothing and posts nothing.
TEST_F(PortList, AChangeOfAnotherDevicePostsNothing) {
  events.clear();
  world->firePlugEvent(); // the scan finds the same ports
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(idOf("COM3"), 1);
}

// After a failed scan the plug event keeps the old list, and COM3's connection stays as it was.
TEST_F(PortList, AFailedScanKeepsTheListAndItsConnections) {
  ASSERT_EQ(library->ConnectEvent(1, portEvents.handle(), kMessage), 1);
  events.clear();
  world->failScans();
  world->firePlugEvent();
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(world->port("COM3").stopped, 0);
  EXPECT_EQ(library->GetBusType(1), KVB_BUS_MASTER);
}

TEST_F(PortList, ShutDownStopsTheWatchFirstAndKeepsTheList) {
  // StartEventHandling with a null handle shuts down: the watch stops before the trace closes, the
  // list stays, and a repeat also returns 0.
  EXPECT_EQ(library->StartEventHandling(nullptr, 0), 0);
  EXPECT_EQ(world->calls, (std::vector<std::string>{"watch stopped", "trace closed"}));
  EXPECT_FALSE(world->watching);
  EXPECT_EQ(idOf("COM3"), 1);
  EXPECT_EQ(library->StartEventHandling(nullptr, 0), 0) << "a second shut-down is harmless";
}

TEST_F(PortList, AStartUpAfterAShutDownBringsTheListUpToDate) {
  ASSERT_EQ(library->ConnectEvent(0, portEvents.handle(), kMessage), 0);
  ASSERT_EQ(library->StartEventHandling(nullptr, 0), 0);
  events.clear();
  // The ports change while nothing watches. The restart posts Lost(1) for COM3, then New for every
  // entry in id order: the kept COM1 as 0 and COM5 as 2.
  world->setPorts({{"COM1", 1}, {"COM5", 3}});
  ASSERT_EQ(library->StartEventHandling(events.handle(), kMessage), 0);
  EXPECT_EQ(events.events(), (std::vector<Posted>{Lost(1), New(0), New(2)}));
  EXPECT_EQ(idOf("COM5"), 2);
  EXPECT_FALSE(library->IsInterfaceFree(0)) << "the kept port keeps its connection";
  EXPECT_TRUE(world->watching);
}

TEST(PortListStartUp, AFailedWatchStillBuildsAndReportsTheList) {
  auto world = std::make_shared<World>();
  world->setPorts({{"COM1", 1}, {"COM2", 1}});
  // With the watch failing, start-up returns -4 but still builds the list and posts its events.
  world->watchResult = sk::ports::kWatchMonitor;
  BusLibrary library(FakeParts(world));
  RecordingTarget events;
  EXPECT_EQ(library.StartEventHandling(events.handle(), kMessage), -4);
  EXPECT_EQ(events.events(), (std::vector<Posted>{New(0), New(1)}));
  EXPECT_EQ(library.GetInterfaceIdByName("COM2"), 1);
}

TEST(PortListStartUp, AFailedScanGivesAnEmptyList) {
  auto world = std::make_shared<World>();
  // A failed scan at start-up still returns 0 but leaves the list empty, so id 0 is unknown.
  world->failScans();
  BusLibrary library(FakeParts(world));
  RecordingTarget events;
  EXPECT_EQ(library.StartEventHandling(events.handle(), kMessage), 0);
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(library.GetInterfaceType(0), KVB_ERR_UNKNOWN_PORT);
}

// Only the low 16 bits of the id reach the parameter: 65536 gives 0, and 70000 gives 70000 - 65536
// = 4464.
TEST(PortListParam, CarriesTheLow16BitsOfTheId) {
  struct Case {
    int32_t id;
    uint32_t lParam;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{65535, 0xFFFF}, Case{65536, 0}, Case{70000, 70000 - 65536}}) {
    EXPECT_EQ(PortListParam(c.id), c.lParam) << c.id;
  }
}

// Plug events run on the watcher's thread while the caller's threads use the list.
TEST_F(PortList, PlugEventsAndExportsDoNotRace) {
  std::atomic<bool> done{false};
  // This thread toggles COM3 in and out of the scan for 300 plug events while the main thread
  // keeps calling exports with whatever id COM3 has at that moment.
  std::thread plugging([&] {
    for (int i = 0; i < 300; ++i) {
      world->setPorts(i % 2 == 0 ? std::vector<std::pair<std::string, int32_t>>{{"COM1", 1}}
                                 : std::vector<std::pair<std::string, int32_t>>{{"COM1", 1}, {"COM3", 2}});
      world->firePlugEvent();
    }
    done = true;
  });
  while (!done) {
    const int32_t id = idOf("COM3");
    // ConnectEvent returning the id means the port still existed at the connect; it may be gone
    // again by the send or disconnect.
    if (id >= 0 && library->ConnectEvent(id, portEvents.handle(), kMessage) == id) {
      // Any answer will do while the list changes under the calls: they must only not crash or hang.
      (void)library->sendFrame(id, 1, 0x20, 0x05, 0, nullptr);
      (void)library->Disconnect(id);
    }
    char name[50];
    (void)library->GetInterfaceName(0, name, sizeof name);
    (void)library->GetAllPorts();
  }
  plugging.join();
  // COM1 was in every scan, so it keeps id 0 through all the plug events.
  EXPECT_EQ(idOf("COM1"), 0);
}

} // namespace
} // namespace kvb::test
