/*
 * Exercises the port thread from opening to loss of the device on a pseudo-terminal: the line
 * settings and first events for each bus type, the phase a bus search starts at, open failures and
 * shutdown. Most tests drive the receive loop pass by pass through PortFixture with a manual
 * clock; those that call Resume run the real thread with a short read wait and stop it with
 * ShutDown or reset. Further tests cover two frames in one read reaching a PROM ring, held partial
 * frames, buffer overflow, and the lines written to trace files when a port is lost or fails to
 * open.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "platform/serial/serial_port.h"
#include "tests/bus_port/port_fixture.h"
#include "tests/common/test_support.h"

namespace kvb::test {
namespace {

using sk::serial::LineSettings;
using sk::serial::Parity;

// One row per bus type: the events the constructor posts and the line settings it applies to the
// device.
struct ConfigCase {
  int32_t busType;
  std::vector<Event> connectEvents; // posted while connecting
  LineSettings line;
};

class Configuration : public PortFixture, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Configuration, StatusFreeToSendAndLineSettingsPerBusType) {
  const ConfigCase &c = GetParam();
  std::map<std::string, LineSettings> applied;
  // The observer records, per device path, the settings the serial layer applied; it is cleared
  // right after connecting because it captures the local map by reference.
  sk::serial::SetSettingsObserver([&](const std::string &path, const LineSettings &s) { applied[path] = s; });
  // Rows that expect FreeToSend expect 41, yet the counter reads 0 afterwards: the event carries
  // the count from before the connect reset it.
  freeToSendNumber = 41;
  connect(c.busType);
  sk::serial::SetSettingsObserver({});
  ASSERT_TRUE(port->IsOpen());
  EXPECT_EQ(events_(), c.connectEvents);
  EXPECT_EQ(applied[pty.SlavePath()], c.line);
  EXPECT_EQ(pty.SlaveBaud(), c.line.baud);
  EXPECT_EQ(port->CurrentBusType(), c.busType);
  EXPECT_EQ(freeToSendNumber.load(), 0) << "every connect starts the free-to-send count again";
}

const LineSettings k19200N{19200, Parity::None, false};
const LineSettings k19200E{19200, Parity::Even, false};
const LineSettings k9600E{9600, Parity::Even, false};

// The negative phases have their own settings (-1 is 19200 without parity, -2 19200 even, -3 9600
// even); type 8 alone uses 115200 with even parity and the third flag set, and the unknown 42
// behaves like 0: no event and 19200 without parity.
INSTANTIATE_TEST_SUITE_P(
    BusTypes, Configuration,
    ::testing::Values(ConfigCase{-1, {Status(5)}, k19200N}, ConfigCase{-2, {Status(3)}, k19200E},
                      ConfigCase{-3, {Status(2)}, k9600E}, ConfigCase{0, {}, k19200N},
                      ConfigCase{1, {Status(5)}, k19200N},
                      ConfigCase{2, {Status(6), FreeToSend(41)}, k19200N}, ConfigCase{3, {Status(2)}, k9600E},
                      ConfigCase{4, {Status(3)}, k19200E}, ConfigCase{5, {Status(2)}, k9600E},
                      ConfigCase{6, {Status(3)}, k19200E}, ConfigCase{7, {Status(5)}, k19200N},
                      ConfigCase{8, {Status(6), FreeToSend(41)}, {115200, Parity::Even, true}},
                      ConfigCase{9, {Status(2), FreeToSend(41)}, k9600E},
                      ConfigCase{10, {Status(3), FreeToSend(41)}, k19200E}, ConfigCase{42, {}, k19200N}),
    [](const auto &info) {
      // Test names allow no minus sign, so -3 becomes TypeMinus3 and 4 becomes Type4.
      return "Type" + std::string(info.param.busType < 0 ? "Minus" : "") +
             std::to_string(std::abs(info.param.busType));
    });

TEST_F(PortFixture, BusSearchMapsTheAskedTypeToADetectionPhase) {
  // Type 2 keeps its own type even with a search; the port is reset each round so that the next
  // connect can open the device again.
  const std::pair<int32_t, int32_t> mapping[] = {{0, -1}, {1, -1}, {3, -3}, {5, -3},
                                                 {4, -2}, {6, -2}, {2, 2}};
  for (const auto &[asked, phase] : mapping) {
    connect(asked, true);
    EXPECT_EQ(port->CurrentBusType(), phase) << "asked " << asked;
    port.reset();
  }
}

// Resume starts the real thread; started at phase 2, its first event is Connected with 0xFFFE in
// the upper half of lParam, the 16-bit form of -2, while a search from phase 1 posts no Connected
// within 50 ms.
TEST_F(PortFixture, LoopStartAnnouncesTheTypeUnlessDetectionStartsAtPhaseOne) {
  connect(4, true); // becomes phase 2
  events_();
  port->SetMaxReadWaitMs(20);
  port->Resume();
  auto first = events.WaitNext(2s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->wParam, static_cast<uint32_t>(KVB_EVENT_CONNECTED));
  EXPECT_EQ(first->lParam >> 16, 0xFFFEu);
  port->ShutDown();

  connect(-1, true);
  events_();
  port->SetMaxReadWaitMs(20);
  port->Resume();
  std::this_thread::sleep_for(50ms);
  port->ShutDown();
  for (const Event &e : events_()) {
    EXPECT_NE(e.code, static_cast<uint32_t>(KVB_EVENT_CONNECTED));
  }
}

// The constructor posts the error itself; destroying an object whose thread was never resumed
// posts nothing more.
TEST_F(PortFixture, MissingDeviceReportsError100AndStaysClosed) {
  port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, "/dev/kvb-no-such-port", 2, kPortId,
                                           false, clock);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_PORT_NOT_FOUND)}));
  port.reset();
  EXPECT_TRUE(events_().empty()) << "an object whose thread never ran ends without posting";
}

// Another SerialPort already holds the device, so the connect fails with the port-in-use code.
TEST_F(PortFixture, PortInUseReportsTheSystemErrorNumber) {
  sk::serial::SerialPort other;
  ASSERT_EQ(other.Open(pty.SlavePath()), 0);
  connect(2);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_PORT_IN_USE)}));
}

// A fresh SerialPort opening the same device after ShutDown shows the port released it.
TEST_F(PortFixture, ShutDownJoinsTheThreadAndReleasesThePort) {
  connect(2);
  port->SetMaxReadWaitMs(20);
  port->Resume();
  ASSERT_TRUE(events.WaitNext(2s).has_value());
  port->ShutDown();
  EXPECT_FALSE(port->IsOpen());
  sk::serial::SerialPort again;
  EXPECT_EQ(again.Open(pty.SlavePath()), 0) << "the device is free once the connection ended";
}

// The flood thread writes a byte and moves the manual clock 5 ms about every millisecond, so the
// constructor's wait for silence never sees a pause; it still returns with the port open and posts
// only status 5.
TEST_F(PortFixture, WaitForSilenceGivesUpOnALineThatNeverPauses) {
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      pty.Write({0x55});
      clock.Advance(5);
      std::this_thread::sleep_for(1ms);
    }
  });
  connect(1); // a listening window: purge and wait for silence in the constructor
  flooding = false;
  flood.join();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(events_(), (std::vector<Event>{Status(5)}));
}

// An answer and a second frame in one read: both records reach the ring in order under a single
// PROM event, but only the awaited answer becomes the last data frame.
TEST_F(PortFixture, TwoFramesInOneReadAreDispatchedInOrder) {
  connect(KVB_BUS_MASTER);
  auto ring = std::make_shared<PromBuffer>(8);
  port->AttachPromBuffer(ring);
  events_();
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  written();
  events_();
  Bytes both = ShortFrame(0x20, 0x05);
  const Bytes second = LongFrame(0x21, 0x05, {0x09});
  both.insert(both.end(), second.begin(), second.end());
  pass(both);
  // The first is the answer; the second comes when nothing is awaited any more and is dropped.
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_PROM_RECORD, 0}, {KVB_EVENT_FRAME_RECEIVED, 0}}));
  FrameRecord r;
  ASSERT_TRUE(ring->ReadNext(r));
  EXPECT_EQ(r.cmd, 0x20);
  ASSERT_TRUE(ring->ReadNext(r));
  EXPECT_EQ(r.cmd, 0x21);
  ASSERT_TRUE(port->getLastDataFrame(r));
  EXPECT_EQ(r.cmd, 0x20);
}

// Three held bytes survive a 5 ms pause and complete an error-free frame; after 6 ms they are
// dropped, so the token that follows parses alone.
TEST_F(SlaveBus, HeldBytesAreDroppedAfterMoreThan5MsOfPause) {
  pass({0x10, 0x14, 0x01});
  after(5);
  pass({0x15, 0x04}); // still held at 5 ms: completes an error-free frame
  EXPECT_TRUE(events_().empty());

  pass({0x10, 0x14, 0x01});
  after(6);
  pass(kToken); // the three bytes are gone: no frame error from a mix of both
  EXPECT_TRUE(events_().empty());
}

// Two upper-case digits per byte, joined with no separator.
TEST(ReceiveBufferHex, UpperCaseWithoutSeparators) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x10};
  EXPECT_EQ(ToHex(bytes, 3), "0AFF10");
}

// 511 bytes that never form a frame are held and one more overflows the buffer; on a slave found
// by detection this restarts detection at -1 with status 5.
TEST_F(PortFixture, OverflowOnASlaveFoundByDetectionRestartsDetection) {
  connectSlaveByDetection();
  passAll(Bytes(511, 0xFF)); // never a frame: held
  pass({0xFF});
  EXPECT_EQ(port->CurrentBusType(), -1);
  EXPECT_EQ(events_(), (std::vector<Event>{Status(5)}));
}

// Without a bus search the overflow only empties the buffer and the type stays slave.
TEST_F(PortFixture, OverflowWithoutBusSearchOnlyDrops) {
  connect(KVB_BUS_SLAVE);
  pass(kToken);
  events_();
  passAll(Bytes(511, 0xFF));
  pass({0xFF});
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
  pass(kToken); // the buffer was emptied: the token is the first frame again
  EXPECT_TRUE(events_().empty());
}

// With KVB_BUS_OFF the device stays open, but neither frames nor a 300 ms wait lead to any event.
TEST_F(PortFixture, TypeSevenKeepsThePortButDispatchesNothing) {
  connect(KVB_BUS_OFF);
  events_();
  pass(ShortFrame(0x20, 0x01));
  after(300);
  pass(ShortFrame(0x20, 0x01));
  EXPECT_TRUE(port->IsOpen());
  EXPECT_TRUE(events_().empty());
}

// Lines of every trace file written so far.
std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  // Files in the working directory whose names start with KVB_VOV2_ are read; rfind at position 0
  // is a prefix test.
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0) {
      std::istringstream text(sk::test::ReadFileBytes(entry.path()));
      for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
      }
    }
  }
  return lines;
}

// Trace files that other tests of this process left in the folder.
void RemoveTraceFiles() {
  // Removing old trace files first means the counts below see only this test's lines.
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0) {
      std::filesystem::remove(entry.path());
    }
  }
}

// Counts the lines that contain the text anywhere.
size_t CountContaining(const std::vector<std::string> &lines, const std::string &part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string &l) { return l.find(part) != l.npos; }));
}

// A device that hung up is told once (one trace line, one call of the handler), the port is closed and
// the running loop ends instead of failing on every pass.
TEST_F(PortFixture, AHungUpDeviceIsToldOnceAndReadingStops) {
  RemoveTraceFiles();
  // The trace clock always returns the epoch, so the test does not depend on the real time.
  auto log = std::make_shared<TraceLog>(3, [] { return std::chrono::system_clock::time_point{}; });
  SetLibraryTraceLog(log);
  connect(KVB_BUS_MASTER);
  std::atomic<int> told{0};
  port->SetHangUpHandler([&] { ++told; });
  port->SetMaxReadWaitMs(20);
  port->Resume();
  // A frame is written while the thread reads; closing the master side then hangs up the device,
  // and HungUp is polled for up to 200 × 10 ms = 2 s.
  ASSERT_EQ(pty.Write(ShortFrame(0x20, 0x01)), 0); // read by the running thread
  pty.CloseMaster();
  for (int i = 0; i < 200 && !port->HungUp(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(port->HungUp());
  // The extra 100 ms would let a second call of the handler show in told.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(told.load(), 1);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->sendFrame(Record({0x01})), KVB_ERR_WRITE) << "nothing is written to a closed port";
  const auto posted = events_();
  EXPECT_EQ(std::count(posted.begin(), posted.end(), Error(KVB_ERROR_QUEUE_DROPPED)), 1)
      << "the link is lost";
  // The port is destroyed and the log detached and closed before the trace files are read.
  port.reset();
  SetLibraryTraceLog(nullptr);
  log->Close();
  const auto lines = TraceLines();
  EXPECT_EQ(CountContaining(lines, "Read Error"), 1u);
  EXPECT_EQ(CountContaining(lines, "Port verloren"), 1u);
  EXPECT_EQ(CountContaining(lines, "Port closed"), 0u) << "closed with the loss, not traced again";
}

// The system's reason of a failed open is mapped to the library's codes, so that none passes for one of
// its own (ENOTTY is 25, "purge failed"); the trace keeps the system's number and text.
TEST_F(PortFixture, AnOpenFailureIsReportedInTheLibrarysCodes) {
  RemoveTraceFiles();
  auto log = std::make_shared<TraceLog>(2, [] { return std::chrono::system_clock::time_point{}; });
  SetLibraryTraceLog(log);
  // /dev/null opens but is no terminal, so setting it up fails with ENOTTY, and the posted code is
  // KVB_ERROR_NOT_A_PORT.
  port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, "/dev/null", 2, kPortId, false, clock);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_NOT_A_PORT)}));
  port.reset();
  SetLibraryTraceLog(nullptr);
  log->Close();
  // The expected text is built from ENOTTY and strerror, so it matches the platform's own number
  // and message.
  const std::string expected =
      " Fehler Nummer " + std::to_string(ENOTTY) + " (" + std::strerror(ENOTTY) + ")";
  EXPECT_EQ(CountContaining(TraceLines(), expected), 1u);
}

} // namespace
} // namespace kvb::test
