// The real bus library against the simulated bus: what it detects on each bus variant, and a frame
// sent on a slave bus going out right behind a token and coming back answered.
#include <gtest/gtest.h>

#include "kvb_vov2.h"
#include "sim/bus/pattern_responder.h"
#include "sim/bus/port_offer.h"
#include "sim/bus/sim_bus.h"
#include "tests/support/queue_event_target.h"

namespace sim::test {
namespace {

using namespace std::chrono_literals;
using sk::events::PostedMessage;
using sk::test::QueueEventTarget;

constexpr uint32_t kListMessage = 0x9100;
constexpr uint32_t kPortMessage = 0x9101;

int16_t ValueOf(const PostedMessage &message) {
  return static_cast<int16_t>(message.lParam >> 16);
}

// The next message of the code whose value passes the test; none when it did not come in time.
std::optional<PostedMessage> WaitFor(QueueEventTarget &target, uint32_t code,
                                     const std::function<bool(int16_t)> &accept,
                                     std::chrono::milliseconds timeout) {
  const auto end = BusClock::now() + timeout;
  while (BusClock::now() < end) {
    const auto next =
        target.WaitNext(std::chrono::duration_cast<std::chrono::milliseconds>(end - BusClock::now()));
    if (next && next->wParam == code && accept(ValueOf(*next))) {
      return next;
    }
  }
  return std::nullopt;
}

// The library's session on the simulated line: listed through KVB_PORTS.ini and connected with bus
// detection, as the program connects.
class LibraryOnSim {
public:
  LibraryOnSim(const SimBus &bus, const std::string &portName) {
    EXPECT_EQ(OfferPort("KVB_PORTS.ini", portName, bus.SlavePath()), "");
    // Without a plug watch (no udev here) the ports are still listed, which is all this needs.
    (void)KVB_startEventHandling(list.Handle(), kListMessage);
    id = KVB_getInterfaceIdByName(portName.c_str());
    EXPECT_GE(id, 0);
    EXPECT_EQ(KVB_connectEvent(id, port.Handle(), kPortMessage), id);
  }
  ~LibraryOnSim() {
    EXPECT_EQ(KVB_disconnect(id), 0);
    EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0);
  }
  // The bus type that detection settles on. A busy machine can keep the port thread from the line
  // for a whole window, so that it hears nothing and becomes bus master; the library detects again
  // as soon as it hears another master, and so the test waits for that second verdict.
  std::optional<int> DetectedBusType() {
    const auto decided = [](int16_t value) { return value >= 0; };
    auto connected = WaitFor(port, KVB_EVENT_CONNECTED, decided, 10s);
    if (connected && ValueOf(*connected) == KVB_BUS_MASTER) {
      if (const auto again = WaitFor(port, KVB_EVENT_CONNECTED, decided, 2s)) {
        connected = again;
      }
    }
    return connected ? std::optional<int>(ValueOf(*connected)) : std::nullopt;
  }

  QueueEventTarget list, port;
  int id = -1;
};

// Sends a read (0x14) to the controller and takes its answer: the pattern responder's bytes 0, 1, ...
// attempts: a reply lost on a slow line is asked for again, as the program does.
void ExchangeAnswered(LibraryOnSim &library, size_t length, int attempts = 1) {
  bool answered = false;
  for (int attempt = 0; attempt < attempts && !answered; ++attempt) {
    ASSERT_EQ(KVB_sendFrame(library.id, KVB_FRAME_SHORT, 0x14, 0x01, 0, nullptr), 0);
    answered = static_cast<bool>(WaitFor(
        library.port, KVB_EVENT_FRAME_RECEIVED, [](int16_t) { return true; }, 5s));
  }
  ASSERT_TRUE(answered);
  uint8_t cmd = 0, addr = 0, data[550];
  int32_t len = -1;
  EXPECT_EQ(KVB_getFrame(library.id, &cmd, &addr, sizeof data, data, &len), KVB_FRAME_LONG);
  EXPECT_EQ(cmd, 0x14);
  EXPECT_EQ(addr, 0x01);
  ASSERT_EQ(len, static_cast<int32_t>(length));
  for (size_t i = 0; i < length; ++i) {
    EXPECT_EQ(data[i], i);
  }
}

TEST(LibraryOverSim, DetectsEachSimulatedBusVariant) {
  struct Case {
    const char *name;
    BusVariant variant;
    int baud;
    int busType;
  };
  const Case cases[] = {
      {"slave bus", BusVariant::Slave, 19200, KVB_BUS_SLAVE},
      {"silent line", BusVariant::Silent, 19200, KVB_BUS_MASTER},
      {"DESA 19200", BusVariant::DesA, 19200, KVB_BUS_DESA_19200},
      {"DESB 9600", BusVariant::DesB, 9600, KVB_BUS_DESB_9600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SimBusConfig config;
    config.variant = c.variant;
    config.baud = c.baud;
    // Detection tells the variants by their frames: a busy machine that stalls the simulator
    // between two bytes of a frame, past the pause rule, would make a frame error of it.
    config.wholeFrames = true;
    SimBus bus(config, nullptr);
    ASSERT_EQ(bus.Start(), 0);
    LibraryOnSim library(bus, "COM" + std::to_string(201 + (&c - cases)));
    EXPECT_EQ(library.DetectedBusType(), c.busType);
  }
}

TEST(LibraryOverSim, FrameOnASlaveBusGoesOutBehindATokenAndIsAnswered) {
  SimBusConfig config;
  config.wholeFrames = true; // one exchange, which the library does not repeat: no cut answer
  auto responder = std::make_shared<PatternResponder>(2);
  SimBus bus(config, responder);
  ASSERT_EQ(bus.Start(), 0);
  LibraryOnSim library(bus, "COM201");
  ASSERT_EQ(library.DetectedBusType(), KVB_BUS_SLAVE);
  ASSERT_TRUE(WaitFor(
      library.port, KVB_EVENT_FREE_TO_SEND, [](int16_t) { return true; }, 5s));

  ExchangeAnswered(library, 2, 3);

  const auto frames = bus.Recorder().Frames();
  const auto request = std::find_if(frames.begin(), frames.end(),
                                    [](const RecordedFrame &f) { return f.role == FrameRole::Request; });
  ASSERT_NE(request, frames.end());
  EXPECT_EQ(request->bytes, (std::vector<uint8_t>{0x10, 0x14, 0x01, 0x15, 0x04}));
  ASSERT_NE(request, frames.begin());
  EXPECT_EQ(std::prev(request)->role, FrameRole::Token) << "sent only right after the hand-over";
}

// On a DES bus at 9600 baud an exchange outlasts half the master's period: the master holds its next
// position request until the answer is through, so the library's exchanges succeed one after another.
TEST(LibraryOverSim, ExchangesOnADesBusAt9600AreAnswered) {
  SimBusConfig config;
  config.variant = BusVariant::DesA;
  config.baud = 9600;
  config.wholeFrames = true;
  auto responder = std::make_shared<PatternResponder>(6);
  SimBus bus(config, responder);
  ASSERT_EQ(bus.Start(), 0);
  LibraryOnSim library(bus, "COM205");
  ASSERT_EQ(library.DetectedBusType(), KVB_BUS_DESA_9600);
  ASSERT_TRUE(WaitFor(
      library.port, KVB_EVENT_FREE_TO_SEND, [](int16_t) { return true; }, 5s));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The slot comes back as soon as a frame is out; the library holds the next one until the
    // answer is in and the bus is handed over again.
    ExchangeAnswered(library, 6, 3);
  }
}

} // namespace
} // namespace sim::test
