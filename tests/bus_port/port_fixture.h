#pragma once
// A port thread on a pseudo-terminal, driven pass by pass with a manual clock; events are collected
// and decoded as (code, value).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/src/bus_counters.h"
#include "bus/src/read_write_thread.h"
#include "platform/serial/pty_pair.h"
#include "tests/support/queue_event_target.h"

namespace kvb::test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

struct Event {
  uint32_t code;
  uint16_t value;
  friend bool operator==(const Event &, const Event &) = default;
};

inline std::ostream &operator<<(std::ostream &os, const Event &e) {
  return os << "{" << e.code << "," << e.value << "}";
}

inline const Bytes kToken{0x10, 0x00, 0x30, 0x30, 0x04};
constexpr uint32_t kMessage = 0x4711;
constexpr int32_t kPortId = 7;

inline Event Status(uint16_t v) {
  return {KVB_EVENT_STATUS, v};
}
inline Event Error(uint16_t v) {
  return {KVB_EVENT_ERROR, v};
}
inline Event Connected(int v) {
  return {KVB_EVENT_CONNECTED, static_cast<uint16_t>(v)};
}
inline Event FreeToSend(uint16_t n) {
  return {KVB_EVENT_FREE_TO_SEND, n};
}
inline const Event kFrameSent{KVB_EVENT_FRAME_SENT, 0};

inline Bytes ShortFrame(uint8_t cmd, uint8_t addr) {
  FrameRecord r;
  r.BuildShort(cmd, addr);
  return Bytes(r.raw, r.raw + r.rawLength);
}

inline Bytes LongFrame(uint8_t cmd, uint8_t addr, const Bytes &data) {
  FrameRecord r;
  EXPECT_TRUE(r.BuildLong(cmd, addr, data.data(), static_cast<int32_t>(data.size())));
  return Bytes(r.raw, r.raw + r.rawLength);
}

inline FrameRecord Record(const Bytes &data, uint8_t cmd = 0x14, uint8_t addr = 0x05) {
  FrameRecord r;
  EXPECT_TRUE(r.BuildLong(cmd, addr, data.data(), static_cast<int32_t>(data.size())));
  return r;
}

class PortFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(pty.Open(), 0);
    freeToSendNumber = 0;
    frameErrorCount = 0;
  }
  void TearDown() override { port.reset(); }

  void connect(int32_t busType, bool busSearch = false) {
    port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, pty.SlavePath(), busType, kPortId,
                                             busSearch, clock);
    port->SetMaxReadWaitMs(0);
  }

  // One pass of the receive loop; with bytes, they are written first and the pass runs once they
  // can be read.
  void pass(const Bytes &bytes = {}) {
    if (!bytes.empty()) {
      ASSERT_EQ(pty.Write(bytes), 0);
      ASSERT_TRUE(pty.WaitSlaveReadable(2s));
    }
    port->RunPass();
  }

  // Like pass, for more bytes than the driver hands over at once: passes run until all are read.
  void passAll(const Bytes &bytes) {
    pass(bytes);
    while (pty.WaitSlaveReadable(20ms)) {
      port->RunPass();
    }
  }

  // Advances the clock, then runs an empty pass.
  void after(int64_t ms) {
    clock.Advance(ms);
    pass();
  }

  // An automatic connect that detection makes a slave bus (tokens in phase 1), events drained.
  void connectSlaveByDetection() {
    connect(-1, true);
    pass(kToken);
    pass(kToken);
    after(301);
    ASSERT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
    events_();
  }

  // Everything posted so far, decoded; checks message number and port id on the way.
  std::vector<Event> events_() {
    std::vector<Event> out;
    while (auto m = events.TryNext()) {
      EXPECT_EQ(m->message, kMessage);
      EXPECT_EQ(m->lParam & 0xFFFF, static_cast<uint32_t>(kPortId));
      out.push_back({m->wParam, static_cast<uint16_t>(m->lParam >> 16)});
    }
    return out;
  }

  // What the port wrote to the bus, waiting up to a second for the first byte.
  Bytes written(std::chrono::milliseconds timeout = 1000ms) { return pty.Read(timeout, 20ms); }
  Bytes writtenNow() { return pty.Read(0ms, 0ms); }

  sk::serial::PtyPair pty;
  ManualClock clock;
  sk::test::QueueEventTarget events;
  std::unique_ptr<ReadWriteThread> port;
};

// A slave bus (type 1, no bus search) already synchronised, events drained.
class SlaveBus : public PortFixture {
protected:
  void SetUp() override {
    PortFixture::SetUp();
    connect(KVB_BUS_SLAVE);
    pass(kToken); // synchronises; the token stays for the next pass
    pass({0x06}); // token with a byte behind it (no hand-over), then an unawaited ACK
    clock.Advance(10);
    events_();
  }

  // Queues a frame to addr and lets it go out with a token; returns what was written.
  Bytes sendViaToken(uint8_t addr = 0x05) {
    EXPECT_EQ(port->sendFrame(Record({0x01, 0x02}, 0x14, addr)), 0);
    pass(kToken);
    return written();
  }
};

} // namespace kvb::test
