// The trace lines of the exports, tag and text as the log readers know them.
#include <gtest/gtest.h>

#include "bus/src/frame_record.h"
#include "tests/bus_ports/bus_fakes.h"

namespace kvb::test {
namespace {

using Line = std::tuple<int, std::string, std::string>;

// Each trace line is (level, tag, text). The library is built without StartEventHandling, so the
// first call has no trace log to write to.
TEST(ExportTrace, WritesTheKnownLines) {
  auto world = std::make_shared<World>();
  world->setPorts({{"COM1", 1}, {"COM3", 2}});
  BusLibrary library(FakeParts(world));
  RecordingTarget events;

  EXPECT_EQ(library.sendFrame(0, 1, 0, 0, 0, nullptr), KVB_ERR_UNKNOWN_PORT);
  EXPECT_TRUE(world->takeTrace().empty()) << "nothing is traced before a trace log exists";

  // The call line shows the window handle, whose value varies, so only its fixed start and end are
  // checked; the event number 0x4A is written in lower-case hex as 4a.
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x4A), 0);
  // takeTrace hands out only the lines since its last call, so each later comparison starts after
  // the lines already taken.
  auto lines = world->takeTrace();
  ASSERT_GE(lines.size(), 1u);
  const std::string call = std::get<2>(lines[0]);
  EXPECT_EQ(std::get<1>(lines[0]), "KVB_startEventHandling");
  EXPECT_EQ(call.substr(0, 13), "called  Hwnd ");
  EXPECT_EQ(call.substr(call.size() - 11), " , Event 4a");
  EXPECT_EQ(std::vector<Line>(lines.begin() + 1, lines.end()),
            (std::vector<Line>{{1, "readInterfaceList", "called"},
                               {1, "readInterfaceList", "found Port COM1 give ID 0 - ist Type 1"},
                               {1, "readInterfaceList", "found Port COM3 give ID 1 - ist Type 2"},
                               {1, "KVB_USBEvent", "Sende new Port"},
                               {1, "KVB_USBEvent", "Sende new Port"}}));

  // name holds eight bytes and buf has room for more than any frame used here.
  char name[8];
  uint8_t cmd, addr, buf[600];
  int32_t len;
  // Only the lines each call traces count here: the results have tests of their own.
  (void)library.GetInterfaceName(0, name, sizeof name);
  (void)library.GetInterfaceType(1);
  library.IsInterfaceFree(0);
  (void)library.GetInterfaceIdByName("COM3");
  (void)library.GetAllPorts();
  (void)library.ConnectEventWithType(0, events.handle(), 0x4A, KVB_BUS_MASTER, false);
  (void)library.ConnectEvent(0, events.handle(), 0x4A);
  (void)library.sendFrame(9, 1, 0, 0, 0, nullptr);
  (void)library.sendFrame(0, 2, 0, 0, 248, nullptr);
  (void)library.GetFrame(0, &cmd, &addr, sizeof buf, buf, &len);
  // The first GetFrame found nothing and traced "no Data"; this answer is for the second call,
  // which traces each data byte as two hex digits followed by a space.
  world->port("COM1").answers.push_back({KVB_FRAME_LONG, 1, 2, {0x0A, 0xFF}});
  (void)library.GetFrame(0, &cmd, &addr, sizeof buf, buf, &len);
  (void)library.GetBusType(0);
  library.StartPromisciousMode(0, 3);
  library.StopPromisciousMode(0);
  (void)library.Disconnect(0);
  (void)library.sendFrame(0, 1, 0, 0, 0, nullptr);
  (void)library.GetFrame(0, &cmd, &addr, sizeof buf, buf, &len);
  // The caller's text goes into the trace under a tag of its own.
  library.WriteToLog("from the caller");

  // KVB_BUS_MASTER is traced as type 2, and plain ConnectEvent traces type -1 with bus search
  // true, then "Port is busy" because port 0 is already connected. After the disconnect, sendFrame
  // and getFrame trace the missing thread instead of a port error.
  const std::vector<Line> expected = {
      {1, "KVB_getInterfaceName", "called  on Port Nr 0"},
      {1, "KVB_getInterfaceType", "called  on Port Nr 1"},
      {1, "KVB_isInterfaceFree", "called  on Port Nr 0"},
      {1, "KVB_getInterfaceIdByName", "called  on Port Nr COM3"},
      {1, "KVB_getInterfaceIdByName", "find on Pos 1"},
      {1, "KVB_getAllPorts", "called"},
      {1, "KVB_connectEventwithType()", "called on port: 0 - type: 2 - with bus search: false"},
      // A free port's connect reads the list afresh first.
      {1, "readInterfaceList", "called"},
      {1, "readInterfaceList", "found Port COM1 give ID 0 - ist Type 1"},
      {1, "readInterfaceList", "found Port COM3 give ID 1 - ist Type 2"},
      {1, "KVB_USBEvent", "Event called"},
      {2, "KVB_connectEventWithType", "TimePeriode auf 1 gesetzt"},
      {1, "KVB_connectEvent", "called  on Port Nr 0"},
      {1, "KVB_connectEventwithType()", "called on port: 0 - type: -1 - with bus search: true"},
      {1, "KVB_connectEventwithType()", "Port is busy"},
      {1, "KVB_sendFrame", "called  on Port Nr 9"},
      {1, "KVB_sendFrame", "unknown Port"},
      {1, "KVB_sendFrame", "called  on Port Nr 0"},
      {1, "KVB_sendFrame", "Datalength to long"},
      {1, "KVB_getFrame", "called  on Port Nr 0"},
      {1, "KVB_getFrame", "no Data"},
      {1, "KVB_getFrame", "called  on Port Nr 0"},
      {1, "KVB_getFrame", "laenge 2 - 0a ff "},
      {1, "getBusType", "called  on Port Nr 0"},
      {1, "KVB_startPromisciousMode", "called"},
      {1, "KVB_stopPromisciousMode", "called"},
      {1, "KVB_disconnect", "called  on Port Nr 0"},
      {2, "KVB_connectEvent", "TimePeriode aufgel\xEF\xBF\xBDst"},
      {1, "KVB_sendFrame", "called  on Port Nr 0"},
      {1, "KVB_sendFrame", "Thread = NULL"},
      {1, "KVB_getFrame", "called  on Port Nr 0"},
      {1, "KVB_getFrame", "no Thread"},
      {1, "KVB_EXTERNLOG!", "from the caller"},
  };
  EXPECT_EQ(world->takeTrace(), expected);
}

// COM1 leaves and COM9 arrives. The number in the "found" lines follows scan order (COM3 0, COM9
// 1), while the new port is reported with its id, 2.
TEST(ExportTrace, PlugEventLines) {
  auto world = std::make_shared<World>();
  world->setPorts({{"COM1", 1}, {"COM3", 2}});
  BusLibrary library(FakeParts(world));
  RecordingTarget events;
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x4A), 0);
  // Drops the start-up lines so that only the plug event's lines are compared.
  world->takeTrace();

  world->setPorts({{"COM3", 2}, {"COM9", 3}});
  world->firePlugEvent();
  const std::vector<Line> expected = {
      {1, "readInterfaceList", "called"},
      {1, "readInterfaceList", "found Port COM3 give ID 0 - ist Type 2"},
      {1, "readInterfaceList", "found Port COM9 give ID 1 - ist Type 3"},
      {1, "KVB_USBEvent", "Event called"},
      {1, "readInterfaceList", "detect port lost 0 -COM1"},
      {1, "KVB_USBEvent", "schliese ComPort nach event lost"},
      {1, "readInterfaceList", "send new port 2 "},
  };
  EXPECT_EQ(world->takeTrace(), expected);
}

TEST(ExportTrace, LongDataStaysWithinTheLineLimit) {
  auto world = std::make_shared<World>();
  world->setPorts({{"COM1", 1}, {"COM3", 2}});
  BusLibrary library(FakeParts(world));
  RecordingTarget events;
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x4A), 0);
  ASSERT_EQ(library.ConnectEvent(0, events.handle(), 0x4A), 0);
  // A received frame may carry 248 bytes, one more than sendFrame accepts for kind 2.
  world->port("COM1").answers.push_back({KVB_FRAME_LONG, 1, 2, std::vector<uint8_t>(248, 0xAB)});
  world->takeTrace();
  uint8_t cmd, addr, buf[550];
  int32_t len;
  // 248 bytes at three characters each would exceed the limit, so the text is cut to between 491
  // and 499 characters, starting "laenge 248 - " and the first hex digit.
  ASSERT_EQ(library.GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_LONG);
  const auto lines = world->takeTrace();
  const std::string &text = std::get<2>(lines.back());
  EXPECT_EQ(text.substr(0, 14), "laenge 248 - a");
  EXPECT_LT(text.size(), 500u);
  EXPECT_GT(text.size(), 490u);
}

TEST(ExportTrace, AHandedOutPasswordRequestShowsOnlyItsLength) {
  auto world = std::make_shared<World>();
  world->setPorts({{"COM1", 1}, {"COM3", 2}});
  BusLibrary library(FakeParts(world));
  RecordingTarget events;
  ASSERT_EQ(library.StartEventHandling(events.handle(), 0x4A), 0);
  ASSERT_EQ(library.ConnectEvent(0, events.handle(), 0x4A), 0);
  // An answer to kPasswordCommand with three data bytes.
  world->port("COM1").answers.push_back({KVB_FRAME_LONG, kPasswordCommand, 1, {0x31, 0x32, 0x33}});
  world->takeTrace();
  uint8_t cmd, addr, buf[550];
  int32_t len;
  ASSERT_EQ(library.GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_LONG);
  EXPECT_EQ(len, 3) << "handed out whole";
  const auto lines = world->takeTrace();
  // The caller gets all three bytes, but the trace line carries only their count, not the bytes.
  EXPECT_EQ(std::get<2>(lines.back()), "3 Bytes (Passwort, nicht protokolliert)");
}

} // namespace
} // namespace kvb::test
