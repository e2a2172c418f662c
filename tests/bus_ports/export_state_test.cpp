// Every export that takes a port id, against every state an entry can be in.
#include <gtest/gtest.h>

#include "tests/bus_ports/bus_fakes.h"

namespace kvb::test {
namespace {

// A non-zero message; StartEventHandling refuses a target paired with message 0.
constexpr uint32_t kMessage = 0x8001;

// The order matters: each value, as an integer, indexes Call::expected, and the table loop builds
// states by casting 0 to 4.
enum class State { BeforeStartUp, UnknownId, Free, Connected, FailedConnect };

const char *Name(State state) {
  switch (state) {
  case State::BeforeStartUp:
    return "before start-up";
  case State::UnknownId:
    return "unknown id";
  case State::Free:
    return "free";
  case State::Connected:
    return "connected";
  case State::FailedConnect:
    return "failed connect";
  }
  return "?";
}

// Puts a library into one State. It lists COM1 as a serial port, which gets id 0, and COM3 as a
// USB port, which gets id 1.
struct LibraryIn {
  std::shared_ptr<World> world = std::make_shared<World>();
  RecordingTarget target;
  std::unique_ptr<BusLibrary> library;
  int32_t id = 0;

  explicit LibraryIn(State state) {
    world->setPorts({{"COM1", KVB_PORT_SERIAL}, {"COM3", KVB_PORT_USB}});
    library = std::make_unique<BusLibrary>(FakeParts(world));
    // Without StartEventHandling no port list exists, so every id is unknown.
    if (state == State::BeforeStartUp) {
      return;
    }
    EXPECT_EQ(library->StartEventHandling(target.handle(), kMessage), 0);
    if (state == State::UnknownId) {
      // Only two ports are listed, so id 7 names no entry.
      id = 7;
    }
    if (state == State::FailedConnect) {
      // COM1's connection will report not open, so ConnectEvent returns KVB_ERR_PORT_BUSY and the
      // entry stays taken.
      world->port("COM1").opens = false;
    }
    if (state == State::Connected || state == State::FailedConnect) {
      EXPECT_EQ(library->ConnectEvent(id, target.handle(), kMessage),
                state == State::Connected ? 0 : KVB_ERR_PORT_BUSY);
    }
  }
};

// One export call run against a library in a given state, with the port id and target from its
// setup.
struct Call {
  const char *name;
  std::function<int(BusLibrary &, int32_t, KVB_HWND)> run;
  // Expected result by state, in the order of State.
  std::array<int, 5> expected;
};

// The small buffer is enough here because no state in the table holds a record to read.
int ReadRecord(BusLibrary &library, int32_t id) {
  uint8_t cmd = 0, addr = 0, buf[16];
  int32_t len = 0;
  return library.ReadNextPromisciousModeRecord(id, &cmd, &addr, sizeof buf, buf, &len);
}

int GetFrame(BusLibrary &library, int32_t id) {
  uint8_t cmd = 0, addr = 0, buf[550];
  int32_t len = 0;
  return library.GetFrame(id, &cmd, &addr, sizeof buf, buf, &len);
}

// Some rows differ by state in ways that are easy to miss. getInterfaceName returns 4, the length
// of "COM1", for any known id. getBusType gives unknown port, not not-open, after a failed
// connect. sendFrame and getFrame disagree on a free entry. The promiscuous-mode booleans are true
// only where a live connection exists, except that stopping succeeds on any known entry.
TEST(ExportsByEntryState, GiveTheResultOfTheTable) {
  constexpr int kUnknown = KVB_ERR_UNKNOWN_PORT, kNotOpen = KVB_ERR_PORT_NOT_OPEN, kBusy = KVB_ERR_PORT_BUSY;
  const Call calls[] = {
      // before, unknown id, free, connected, failed connect
      {"getInterfaceName",
       [](BusLibrary &l, int32_t id, KVB_HWND) {
         char buf[50];
         return l.GetInterfaceName(id, buf, sizeof buf);
       },
       {kUnknown, kUnknown, 4, 4, 4}},
      {"getInterfaceType",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return l.GetInterfaceType(id); },
       {kUnknown, kUnknown, KVB_PORT_SERIAL, KVB_PORT_SERIAL, KVB_PORT_SERIAL}},
      {"isInterfaceFree",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return int(l.IsInterfaceFree(id)); },
       {0, 0, 1, 0, 0}},
      {"connectEvent",
       [](BusLibrary &l, int32_t id, KVB_HWND t) { return l.ConnectEvent(id, t, kMessage); },
       {kUnknown, kUnknown, 0, kBusy, kBusy}},
      {"disconnect",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return l.Disconnect(id); },
       {kUnknown, kUnknown, kNotOpen, 0, 0}},
      {"getBusType",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return l.GetBusType(id); },
       {kUnknown, kUnknown, kNotOpen, KVB_BUS_MASTER, kUnknown}},
      {"sendFrame",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return l.sendFrame(id, 1, 0x20, 0x05, 0, nullptr); },
       {kUnknown, kUnknown, kNotOpen, 0, kNotOpen}},
      {"getFrame",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return GetFrame(l, id); },
       {kUnknown, kUnknown, kUnknown, KVB_ERR_NO_DATA, kUnknown}},
      {"startPromisciousMode",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return int(l.StartPromisciousMode(id, 10)); },
       {0, 0, 0, 1, 0}},
      {"stopPromisciousMode",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return int(l.StopPromisciousMode(id)); },
       {0, 0, 1, 1, 1}},
      {"readNextPromisciousModeRecord",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return ReadRecord(l, id); },
       {kUnknown, kUnknown, KVB_ERR_NO_PROM_BUFFER, KVB_ERR_NO_PROM_BUFFER, KVB_ERR_NO_PROM_BUFFER}},
      {"deletePromisciousModeRecords",
       [](BusLibrary &l, int32_t id, KVB_HWND) { return int(l.DeletePromisciousModeRecords(id)); },
       {0, 0, 0, 0, 0}},
      {"getAllPorts",
       [](BusLibrary &l, int32_t, KVB_HWND) { return l.GetAllPorts(); },
       {KVB_ERR_FEW_PORTS, 0, 0, 0, 0}},
  };
  // Each call and state gets a fresh LibraryIn, so no call sees another's effects.
  for (const auto &call : calls) {
    for (int s = 0; s < 5; ++s) {
      const State state = static_cast<State>(s);
      LibraryIn setup(state);
      EXPECT_EQ(call.run(*setup.library, setup.id, setup.target.handle()), call.expected[s])
          << call.name << " on an entry " << Name(state);
    }
  }
}

// With opens false, one connection is made and freed at once and never resumed, yet the entry
// stays taken. The first Disconnect frees it, a second finds nothing open, and once the port opens
// again a connect starts the thread.
TEST(FailedConnect, FreesWhatItMadeAndKeepsTheEntryBusyUntilDisconnect) {
  LibraryIn setup(State::FailedConnect);
  World::Port &port = setup.world->port("COM1");
  EXPECT_EQ(port.made, 1);
  EXPECT_EQ(port.freed, 1) << "the connection whose port did not open is freed at once";
  EXPECT_EQ(port.resumed, 0) << "its thread never runs";
  EXPECT_FALSE(setup.library->IsInterfaceFree(0));
  EXPECT_EQ(setup.library->Disconnect(0), 0);
  EXPECT_TRUE(setup.library->IsInterfaceFree(0));
  EXPECT_EQ(setup.library->Disconnect(0), KVB_ERR_PORT_NOT_OPEN);

  port.opens = true;
  EXPECT_EQ(setup.library->ConnectEvent(0, setup.target.handle(), kMessage), 0);
  EXPECT_EQ(port.resumed, 1);
}

// Resume throws, so the library stops and frees that connection; the entry stays busy, and sends
// report not open until Disconnect.
TEST(FailedConnect, AThreadThatCannotStartIsAFailedConnectToo) {
  LibraryIn setup(State::Free);
  World::Port &port = setup.world->port("COM1");
  port.threadStarts = false;
  EXPECT_EQ(setup.library->ConnectEvent(0, setup.target.handle(), kMessage), KVB_ERR_PORT_BUSY);
  EXPECT_EQ(port.stopped, 1);
  EXPECT_EQ(port.freed, 1);
  EXPECT_FALSE(setup.library->IsInterfaceFree(0));
  EXPECT_EQ(setup.library->sendFrame(0, 1, 0x20, 0x05, 0, nullptr), KVB_ERR_PORT_NOT_OPEN);
  EXPECT_EQ(setup.library->Disconnect(0), 0);
}

// An FTDI adapter rated poor for its latency timer: while connected it is rated by what the open
// left the timer at (the program warns when it is still poor); after the disconnect, which sets the
// timer back, as the scan found it. Other ports keep their type.
TEST(AdapterLatency, AConnectionRatesTheAdapterByTheTimerItLeft) {
  struct Case {
    const char *what;
    int32_t scanned;
    std::optional<int> latencyAfterOpen;
    int32_t whileConnected;
  };
  // The scanned type, what the open leaves the adapter's timer at (nullopt for none), and the type
  // expected while connected.
  const Case cases[] = {
      {"timer lowered to 1 ms", KVB_PORT_FTDI_POOR, 1, KVB_PORT_FTDI},
      {"timer not writable", KVB_PORT_FTDI_POOR, 16, KVB_PORT_FTDI_POOR},
      {"timer already 1 ms", KVB_PORT_FTDI, 1, KVB_PORT_FTDI},
      {"a UART has no timer", KVB_PORT_SERIAL, std::nullopt, KVB_PORT_SERIAL},
      {"another USB driver", KVB_PORT_USB, 16, KVB_PORT_USB},
  };
  // Each case uses a fresh world whose only port, COM34, gets id 0.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto world = std::make_shared<World>();
    world->setPorts({{"COM34", c.scanned}});
    world->port("COM34").adapterLatencyMs = c.latencyAfterOpen;
    BusLibrary library(FakeParts(world));
    RecordingTarget target;
    ASSERT_EQ(library.StartEventHandling(target.handle(), kMessage), 0);
    ASSERT_EQ(library.ConnectEvent(0, target.handle(), kMessage), 0);
    EXPECT_EQ(library.GetInterfaceType(0), c.whileConnected);
    ASSERT_EQ(library.Disconnect(0), 0);
    EXPECT_EQ(library.GetInterfaceType(0), c.scanned);
  }
}

TEST(SecondConnect, LeavesTheRunningConnectionAlone) {
  LibraryIn setup(State::Connected);
  World::Port &port = setup.world->port("COM1");
  RecordingTarget other;
  // The second connect names another target and message, so the refusal cannot come from a repeat
  // of the first.
  EXPECT_EQ(setup.library->ConnectEvent(0, other.handle(), kMessage + 1), KVB_ERR_PORT_BUSY);
  EXPECT_EQ(port.made, 1) << "no second connection is made";
  EXPECT_EQ(port.stopped, 0);
  EXPECT_EQ(setup.library->sendFrame(0, 1, 0x20, 0x05, 0, nullptr), 0) << "the first connection still works";

  EXPECT_EQ(setup.library->Disconnect(0), 0);
  EXPECT_EQ(port.stopped, 1);
  EXPECT_EQ(port.freed, 1);
}

TEST(StartEventHandling, RefusesHalfATargetAndSetsNothingUp) {
  RecordingTarget target;
  // The two half-targets are a null handle with message 5 and a real handle with message 0; each
  // is refused before any watch or port list is set up.
  for (const auto &[hwnd, message] : {std::pair<KVB_HWND, uint32_t>{nullptr, 5}, {target.handle(), 0}}) {
    auto world = std::make_shared<World>();
    world->setPorts({{"COM1", 1}, {"COM2", 1}});
    BusLibrary library(FakeParts(world));
    EXPECT_EQ(library.StartEventHandling(hwnd, message), KVB_ERR_ARGUMENT);
    EXPECT_FALSE(world->watching);
    EXPECT_EQ(library.GetAllPorts(), KVB_ERR_FEW_PORTS) << "no list was built";
    EXPECT_TRUE(target.events().empty());
    // Both arguments zero is accepted even though nothing was started.
    EXPECT_EQ(library.StartEventHandling(nullptr, 0), 0) << "both 0 is the shut-down";
  }
}

TEST(ConnectArguments, AreCheckedBeforeAnythingIsMade) {
  LibraryIn setup(State::Free);
  const KVB_HWND target = setup.target.handle();
  struct Case {
    KVB_HWND hwnd;
    uint32_t message;
    int32_t busType;
  };
  // Bus type -1 is passed with each half-target; the refusal and the zero made count show that the
  // target is checked before any connection is built.
  for (const Case c : {Case{nullptr, kMessage, -1}, Case{target, 0, -1}}) {
    EXPECT_EQ(setup.library->ConnectEventWithType(0, c.hwnd, c.message, c.busType, true), KVB_ERR_ARGUMENT)
        << c.busType;
  }
  EXPECT_TRUE(setup.library->IsInterfaceFree(0));
  EXPECT_EQ(setup.world->port("COM1").made, 0);
  EXPECT_EQ(setup.library->ConnectEventWithType(0, target, kMessage, KVB_BUS_PHASE3, true), 0);
}

// A bus type outside -3 to 10 is no argument error: the port connects and is configured like type 0.
TEST(ConnectArguments, AnUnknownBusTypeConnectsLikeNone) {
  // Values outside -3 to 10. askedType shows that each reaches the connect request unchanged.
  for (const int32_t busType : {11, -4, 42}) {
    LibraryIn setup(State::Free);
    EXPECT_EQ(setup.library->ConnectEventWithType(0, setup.target.handle(), kMessage, busType, true), 0)
        << busType;
    EXPECT_EQ(setup.world->port("COM1").made, 1) << busType;
    EXPECT_EQ(setup.world->port("COM1").askedType, busType);
    EXPECT_FALSE(setup.library->IsInterfaceFree(0));
  }
}

TEST(InterfaceName, CopiesOnlyWhenNameAndTerminatorFit) {
  LibraryIn setup(State::Free);
  struct Case {
    uint32_t bufLen;
    int expected;
  };
  // "COM1" needs 5 bytes with its terminator, so lengths 0 and 4 are refused, while 5 and 50 copy
  // and return 4.
  for (const Case c : {Case{0, -31}, Case{4, -31}, Case{5, 4}, Case{50, 4}}) {
    char buf[50];
    // Filling with 'x' makes an untouched buffer detectable after a refused copy.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(setup.library->GetInterfaceName(0, buf, c.bufLen), c.expected) << c.bufLen;
    if (c.expected > 0) {
      EXPECT_STREQ(buf, "COM1");
    } else {
      EXPECT_EQ(buf[0], 'x') << "a refused copy leaves the buffer untouched";
    }
  }
  EXPECT_EQ(setup.library->GetInterfaceName(0, nullptr, 50), KVB_ERR_BUFFER_TOO_SMALL);
}

TEST(InterfaceIdByName, MatchesExactly) {
  LibraryIn setup(State::Free);
  struct Case {
    const char *name;
    int expected;
  };
  // Only an exact, case-sensitive match finds an id. COM1 and COM3 give 0 and 1 in scan order,
  // while a differing case, a prefix, a trailing space, an empty string and a null pointer all
  // give -100.
  for (const Case c : {Case{"COM3", 1}, Case{"COM1", 0}, Case{"com3", -100}, Case{"COM", -100},
                       Case{"COM3 ", -100}, Case{"", -100}, Case{nullptr, -100}}) {
    EXPECT_EQ(setup.library->GetInterfaceIdByName(c.name), c.expected) << (c.name ? c.name : "null");
  }
}

TEST(DllVersion, WorksBeforeStartUpAndOpensTheTrace) {
  auto world = std::make_shared<World>();
  BusLibrary library(FakeParts(world));
  char buf[9];
  // Eight characters plus the terminator need 9 bytes, so a length of 8 is refused.
  EXPECT_EQ(library.GetDllVersion(buf, 8), KVB_ERR_BUFFER_TOO_SMALL);
  EXPECT_FALSE(world->traceOpen) << "the size test comes before the trace log";
  EXPECT_EQ(library.GetDllVersion(buf, 9), 8);
  EXPECT_STREQ(buf, "02.01.03");
  EXPECT_TRUE(world->traceOpen);
}

} // namespace
} // namespace kvb::test
