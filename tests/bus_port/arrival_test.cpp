// The port's time limits count from when the line brought the bytes, not from when the port thread
// got round to them: a thread that woke late must not send out of turn, and a pause inside a frame is
// measured between the line's bytes.
#include <algorithm>

#include "platform/serial/memory_port.h"
#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

// A line whose reads return late: the bytes are stamped when they were seen, then the port thread is
// held off (preempted, an overshooting sleep) for the time set before the next read.
class LateLine final : public sk::serial::SerialBackend {
public:
  LateLine(std::unique_ptr<SerialBackend> device, ManualClock &clock)
      : mDevice(std::move(device)), mClock(clock) {}
  int ApplySettings(const sk::serial::LineSettings &settings) override {
    return mDevice->ApplySettings(settings);
  }
  int SetNonBlockingReads() override { return mDevice->SetNonBlockingReads(); }
  sk::serial::ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes,
                              int settleBytes) override {
    auto result = mDevice->Read(buffer, max, timeoutMs, wakeBytes, settleBytes);
    if (result.count > 0) {
      result.firstArrivalMs = mClock.NowMs();
      result.lastArrivalMs = result.firstArrivalMs;
      mClock.Advance(std::exchange(lateMs, 0));
    }
    return result;
  }
  void InterruptRead() override { mDevice->InterruptRead(); }
  size_t BytesWaiting() const override { return mDevice->BytesWaiting(); }
  int Write(const uint8_t *bytes, size_t count, size_t *written) override {
    return mDevice->Write(bytes, count, written);
  }
  int PurgeReceive() override { return mDevice->PurgeReceive(); }

  int64_t lateMs = 0; // how late the next read that brings bytes returns

private:
  std::unique_ptr<SerialBackend> mDevice;
  ManualClock &mClock;
};

// A slave bus on an in-memory line whose reads can be made late; synchronised, events drained.
class LateSlaveBus : public ::testing::Test {
protected:
  void SetUp() override {
    freeToSendNumber = 0;
    frameErrorCount = 0;
    auto line = std::make_unique<LateLine>(memory->Backend(), clock);
    late = line.get();
    port = std::make_unique<ReadWriteThread>(events.Handle(), kMessage, "late", KVB_BUS_SLAVE, kPortId, false,
                                             clock, std::move(line));
    port->SetMaxReadWaitMs(0);
    pass(kToken); // synchronises
    pass(kToken);
    clock.Advance(20);
    Drain();
  }
  void TearDown() override { port.reset(); }

  void pass(const Bytes &bytes = {}) {
    memory->Feed(bytes.data(), bytes.size());
    port->RunPass();
  }
  void Drain() {
    while (events.TryNext()) {
    }
    (void)memory->TakeWritten();
  }
  bool Sent() { return !memory->TakeWritten().empty(); }

  std::shared_ptr<sk::serial::MemoryPort> memory = std::make_shared<sk::serial::MemoryPort>();
  ManualClock clock;
  sk::test::QueueEventTarget events;
  LateLine *late = nullptr;
  std::unique_ptr<ReadWriteThread> port;
};

struct LateReadCase {
  const char *name;
  int64_t lateMs; // from the token's arrival to the thread's return from the read
  bool sent;
};

class LateRead : public LateSlaveBus, public ::testing::WithParamInterface<LateReadCase> {};

TEST_P(LateRead, TheWindowCountsFromTheTokensArrival) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  late->lateMs = GetParam().lateMs;
  pass(kToken);
  EXPECT_EQ(Sent(), GetParam().sent);
  if (!GetParam().sent) {
    EXPECT_EQ(port->sendFrame(Record({0x01})), KVB_ERR_QUEUE_FULL) << "kept for the next token";
    clock.Advance(20);
    pass(kToken);
    EXPECT_TRUE(Sent()) << "the next token on time takes it";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LateRead,
                         ::testing::Values(LateReadCase{"OnTime", 0, true}, LateReadCase{"FiveMs", 5, true},
                                           LateReadCase{"SixMs", 6, false},
                                           LateReadCase{"TwelveMs", 12, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The last look right before write(): time that passed since the decision, and a byte of another
// station that came meanwhile, each keep the frame for the next token.
struct LastLookCase {
  const char *name;
  int64_t heldOffMs;
  bool byteArrives;
  bool sent;
};

class LastLook : public LateSlaveBus, public ::testing::WithParamInterface<LastLookCase> {};

TEST_P(LastLook, NothingGoesOutOnceTheWindowClosedOrTheLineIsBusy) {
  const LastLookCase &c = GetParam();
  port->SetBeforeWriteHook([this, c] {
    clock.Advance(c.heldOffMs);
    if (c.byteArrives) {
      const uint8_t start = 0x10;
      memory->Feed(&start, 1);
    }
  });
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  pass(kToken);
  EXPECT_EQ(Sent(), c.sent);
  const bool freeToSend = [&] {
    bool seen = false;
    while (auto m = events.TryNext()) {
      seen |= m->wParam == KVB_EVENT_FREE_TO_SEND;
    }
    return seen;
  }();
  EXPECT_EQ(freeToSend, c.sent);
  if (!c.sent) {
    EXPECT_EQ(port->sendFrame(Record({0x01})), KVB_ERR_QUEUE_FULL) << "kept for the next token";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LastLook,
                         ::testing::Values(LastLookCase{"InTime", 5, false, true},
                                           LastLookCase{"HeldOffPastTheWindow", 6, false, false},
                                           LastLookCase{"AByteCame", 0, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LateSlaveBus, TwoTokensInOneReadAreNeitherUsed) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  Bytes two = kToken;
  two.insert(two.end(), kToken.begin(), kToken.end());
  pass(two);
  EXPECT_FALSE(Sent()) << "the read came a whole beat late";
  clock.Advance(20);
  pass(kToken);
  EXPECT_TRUE(Sent());
}

// Tokens every 20 ms teach the master's beat; a token stamped later than the beat predicts was seen
// late (the thread's wait itself ended late), and its window is shorter by that much.
struct BeatCase {
  const char *name;
  int64_t stampLateMs;  // the token's stamp after its beat
  int64_t trafficEndMs; // another station's frame came this long after the beat (0: none), before the token
  bool sent;
};

class Beat : public LateSlaveBus, public ::testing::WithParamInterface<BeatCase> {};

TEST_P(Beat, ATokenLaterThanTheBeatIsJudgedLate) {
  const BeatCase &c = GetParam();
  for (int i = 0; i < 8; ++i) {
    clock.Advance(20);
    pass(kToken);
  }
  Drain();
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  if (c.trafficEndMs > 0) {
    clock.Advance(20 + c.trafficEndMs);
    pass({0x06}); // another station's acknowledge, while no answer is awaited
    clock.Advance(c.stampLateMs - c.trafficEndMs);
  } else {
    clock.Advance(20 + c.stampLateMs);
  }
  // The read returns at once: only the beat shows that its wait ended late.
  pass(kToken);
  EXPECT_EQ(Sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Table, Beat,
                         ::testing::Values(BeatCase{"OnTheBeat", 0, 0, true},
                                           BeatCase{"WithinTheStampsMillisecond", 1, 0, true},
                                           BeatCase{"FourMsLate", 4, 0, true},
                                           BeatCase{"SevenMsLate", 7, 0, false},
                                           BeatCase{"BehindTrafficThatHeldTheLine", 7, 5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LateSlaveBus, OnABusWithoutASteadyBeatNothingIsJudged) {
  for (const int gap : {20, 33, 17, 41, 25, 29, 38, 22}) {
    clock.Advance(gap);
    pass(kToken);
  }
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  clock.Advance(60);
  pass(kToken);
  EXPECT_TRUE(Sent());
}

// The position telegram's wait counts from the request's arrival.
TEST_F(LateSlaveBus, PositionWaitCountsFromTheRequestsArrival) {
  late->lateMs = 3;
  pass({0xA0}); // PD request, read 3 ms after it came
  port->SetMaxReadWaitMs(1000);
  EXPECT_EQ(port->NextReadWait().timeoutMs, 2) << "5 ms from the request, 3 of them gone";
}

// A gap inside a frame is measured between the line's bytes, also when the rest came in a read that
// brought bytes (the rule used to run only in a pass whose read came back empty).
struct PauseCase {
  int64_t gapMs;
  bool dropped;
};

class PauseInFrame : public SlaveBus, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseInFrame, MoreThan5MsDropsTheHeldBytes) {
  sendViaToken();
  events_();
  const Bytes answer = LongFrame(0x20, 0x05, {0x01, 0x02, 0x03});
  pass(Bytes(answer.begin(), answer.begin() + 4));
  clock.Advance(GetParam().gapMs);
  pass(Bytes(answer.begin() + 4, answer.end()));
  const auto e = events_();
  const bool received =
      std::any_of(e.begin(), e.end(), [](const Event &x) { return x.code == KVB_EVENT_FRAME_RECEIVED; });
  EXPECT_EQ(received, !GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PauseInFrame,
                         ::testing::Values(PauseCase{0, false}, PauseCase{4, false}, PauseCase{5, false},
                                           PauseCase{6, true}, PauseCase{10, true}),
                         [](const auto &info) { return "Gap" + std::to_string(info.param.gapMs); });

} // namespace
} // namespace kvb::test
