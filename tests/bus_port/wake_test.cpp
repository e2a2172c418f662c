// How often the port thread wakes: its wait ends when the frame begun in the receive buffer can be
// complete or when a time limit falls due, not for every byte.
#include <chrono>
#include <thread>

#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

class Waits : public SlaveBus {
protected:
  // The wait the running thread would make now (passes here do not wait).
  ReadWriteThread::ReadWait waitNow() {
    port->SetMaxReadWaitMs(1000);
    const auto wait = port->NextReadWait();
    port->SetMaxReadWaitMs(0);
    return wait;
  }
};

TEST_F(Waits, TheWaitFollowsTheFrameBegunAndTheNextTimeLimit) {
  auto wait = waitNow();
  EXPECT_EQ(wait.wakeBytes, 1) << "idle: the first byte of anything";
  EXPECT_GT(wait.timeoutMs, 400) << "idle on a slave bus: until the bus-silence limit";

  pass({0x10}); // a token begins
  wait = waitNow();
  EXPECT_EQ(wait.wakeBytes, 4) << "the rest of the short frame";
  EXPECT_GE(wait.timeoutMs, 3) << "longer than the four bytes take at 19200 baud";
  EXPECT_LE(wait.timeoutMs, 6) << "and no longer than the pause that drops them";

  pass({0x00, 0x30});
  EXPECT_EQ(waitNow().wakeBytes, 2);

  ASSERT_EQ(port->sendFrame(Record({0x01, 0x02}, 0x14, 0x05)), 0);
  pass({0x30, 0x04}); // the token's last byte: the frame goes out
  ASSERT_FALSE(written().empty());
  wait = waitNow();
  EXPECT_EQ(wait.wakeBytes, 1);
  EXPECT_LE(wait.timeoutMs, 31) << "the answer's time limit";

  pass({0x02, 0x05, 0x05}); // a long answer with five more bytes after its header
  EXPECT_EQ(waitNow().wakeBytes, 8);
}

TEST(FrameBytesMissing, LowerBoundPerFrameStart) {
  struct Case {
    Bytes held;
    int32_t positionState;
    int32_t missing;
  };
  const Case cases[] = {
      {{}, kPositionNone, 1},
      {{0x10}, kPositionNone, 4},
      {{0x10, 0x00, 0x30, 0x30}, kPositionNone, 1},
      {{0x02}, kPositionNone, 7},
      {{0x02, 0x04, 0x04, 0x02}, kPositionNone, 6},
      {{0x02, 0x09, 0x04}, kPositionNone, 7}, // differing lengths: the smaller bounds it
      {{0x1E, 0x00, 0xE5}, kPositionNone, 3}, // escaped: counted in plain bytes
      {{0xE2, 0xE5, 0xE3}, kPositionNone, 7}, // a stuffed length byte: 3 + 6 in all
      {{0x03}, kPositionNone, 1},
      {{0x55, 0x10}, kPositionNone, 1}, // no frame start: any byte
      {{0x12}, kPositionPd, 4},
      {{0xA3}, kPositionDesb, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FrameBytesMissing(c.held.data(), static_cast<int32_t>(c.held.size()), c.positionState),
              c.missing)
        << ::testing::PrintToString(c.held);
  }
}

// The running thread on a quiet slave bus, tokens arriving byte by byte at the line's pace: at most two
// wake-ups per token (its first byte, its last). A token whose bytes the machine delayed past the pause
// limit is not counted, nor one the port thread had not taken 10 ms later (the machine held it off, and
// its wake-ups would fall into the next token's count); each count begins once the thread has taken all
// bytes before it. A loaded machine may still hold the writer between two bytes of a token on pace, so
// one token in four may cost a wake-up more; a thread that wakes per byte or spins fails every token.
TEST_F(PortFixture, ATokenArrivingByteByByteCostsAtMostTwoWakeUps) {
  port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, pty.SlavePath(), KVB_BUS_SLAVE, kPortId,
                                           false);
  port->Resume();
  for (int i = 0; i < 3; ++i) { // synchronise
    ASSERT_EQ(pty.WritePaced(kToken, 19200), 0);
    std::this_thread::sleep_for(10ms);
  }
  // Tokens are sent until 20 were counted: a loaded machine spoils many, never all.
  int counted = 0;
  int over = 0;
  std::string report;
  for (int token = 0; token < 400 && counted < 20; ++token) {
    for (int i = 0; i < 1000 && pty.WaitSlaveReadable(0ms); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(2ms); // the pass that took the last bytes ends
    const uint64_t before = port->WakeUps();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(pty.WritePaced(kToken, 19200), 0);
    const bool onPace = std::chrono::steady_clock::now() - start < 4ms;
    std::this_thread::sleep_for(10ms);
    const bool taken = !pty.WaitSlaveReadable(0ms);
    const uint64_t wakes = port->WakeUps() - before;
    if (onPace && taken) {
      ++counted;
      over += wakes > 2 ? 1 : 0;
      report += std::to_string(wakes) + " ";
    }
  }
  EXPECT_GE(counted, 10) << "the machine paced too few tokens: " << report;
  EXPECT_LE(over * 4, counted) << "wake-ups per token: " << report;
  port->ShutDown();
}

} // namespace
} // namespace kvb::test
