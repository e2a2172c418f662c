// The port thread against the simulated bus: a slave bus at 19200 baud with a token every 20 ms. The
// library finds the bus variant, a frame queued by the caller goes out after a token and its answer
// comes back as a received frame.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "bus/src/read_write_thread.h"
#include "sim/bus/sim_bus.h"
#include "tests/support/queue_event_target.h"

namespace kvb {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMessage = 0x5001;
constexpr int32_t kPortId = 3;

// The controller answers every request with a long frame that echoes its command.
class EchoController : public sim::Responder {
public:
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    sim::SimFrame reply;
    reply.kind = 2;
    reply.cmd = static_cast<uint8_t>(request.cmd + 1);
    reply.addr = 0x01;
    reply.data = {0xAA, 0xBB, 0x03, 0x30};
    return reply;
  }
};

struct Event {
  uint32_t code;
  uint16_t value;
};

class OverSimulatedBus : public ::testing::Test {
protected:
  void SetUp() override {
    sim::SimBusConfig config;
    config.variant = sim::BusVariant::Slave;
    config.baud = 19200;
    config.period = 20ms;
    config.controllerAddress = 0x01;
    bus = std::make_unique<sim::SimBus>(config, std::make_shared<EchoController>());
    ASSERT_EQ(bus->Start(), 0);
  }
  void TearDown() override {
    if (port) {
      port->ShutDown();
    }
    port.reset();
    bus->Stop();
  }

  // Waits for an event with the given code; other events pass by. Generous: the line is real time.
  std::optional<Event> waitFor(uint32_t code, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto m = events.WaitNext(left);
      if (!m) {
        break;
      }
      EXPECT_EQ(m->lParam & 0xFFFF, static_cast<uint32_t>(kPortId));
      if (m->wParam == code) {
        return Event{m->wParam, static_cast<uint16_t>(m->lParam >> 16)};
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<sim::SimBus> bus;
  sk::test::QueueEventTarget events;
  std::unique_ptr<ReadWriteThread> port;
};

TEST_F(OverSimulatedBus, DetectsTheSlaveBusAndExchangesAFrameAfterAToken) {
  port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, bus->SlavePath(), KVB_BUS_AUTO, kPortId,
                                           true);
  ASSERT_TRUE(port->IsOpen());
  port->Resume();
  const auto connected = waitFor(KVB_EVENT_CONNECTED, 5000ms);
  ASSERT_TRUE(connected.has_value()) << "detection did not end";
  EXPECT_EQ(connected->value, KVB_BUS_SLAVE);
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);

  // The product repeats an exchange that failed or brought something else (under a sanitizer the
  // simulator's pacing may stall past the pause rule and cut an answer); so does this test.
  std::optional<FrameRecord> answer;
  for (int attempt = 0; attempt < 5 && !answer; ++attempt) {
    FrameRecord request;
    const uint8_t data[] = {0x10, 0x20};
    ASSERT_TRUE(request.BuildLong(0x14, 0x01, data, 2));
    ASSERT_EQ(port->sendFrame(request), 0);
    if (!waitFor(KVB_EVENT_FRAME_RECEIVED, 2000ms)) {
      continue;
    }
    FrameRecord got;
    while (port->getLastDataFrame(got)) {
      if (got.kind == FrameKind::Long && got.cmd == 0x15) {
        answer = got;
      }
    }
  }
  ASSERT_TRUE(answer.has_value()) << "no answer came back";
  EXPECT_EQ(answer->kind, FrameKind::Long);
  EXPECT_EQ(answer->cmd, 0x15);
  EXPECT_EQ(answer->addr, 0x01);
  ASSERT_EQ(answer->dataLength, 4);
  EXPECT_EQ(answer->data[0], 0xAA);
  EXPECT_EQ(answer->data[3], 0x30);

  // On the wire: the request began after a token and before the next one.
  const auto frames = bus->Recorder().Frames();
  std::optional<sim::BusClock::time_point> lastToken;
  bool requestAfterToken = false;
  for (const auto &f : frames) {
    if (f.direction == sim::Direction::ToLibrary && f.role == sim::FrameRole::Token) {
      lastToken = f.lastByte;
    }
    if (f.direction == sim::Direction::FromLibrary && f.role == sim::FrameRole::Request && lastToken) {
      requestAfterToken = f.firstByte >= *lastToken;
    }
  }
  EXPECT_TRUE(requestAfterToken);
}

} // namespace
} // namespace kvb
