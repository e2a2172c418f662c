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
      result.firstArrivalUs = mClock.NowUs();
      result.lastArrivalUs = result.firstArrivalUs;
      result.waitingAtWake = static_cast<size_t>(waitingAtWake);
      mClock.AdvanceUs(std::exchange(lateUs, 0));
    }
    return result;
  }
  void InterruptRead() override { mDevice->InterruptRead(); }
  size_t BytesWaiting() const override {
    const size_t waiting = mDevice->BytesWaiting();
    mClock.AdvanceUs(std::exchange(askingLateUs, 0));
    return waiting;
  }
  int Write(const uint8_t *bytes, size_t count, size_t *written) override {
    return mDevice->Write(bytes, count, written);
  }
  int PurgeReceive() override { return mDevice->PurgeReceive(); }
  std::chrono::nanoseconds LineTimeOf(size_t count) const override {
    return byteTime * static_cast<int64_t>(count);
  }

  int64_t lateUs = 0; // how late the next read that brings bytes returns
  // How many bytes its wait found when it woke (0: it does not tell; 1: it woke on the first).
  int waitingAtWake = 0;
  std::chrono::nanoseconds byteTime{0};
  // How late the next look at the waiting bytes returns (the thread preempted inside it).
  mutable int64_t askingLateUs = 0;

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
  int64_t lateUs; // from the token's arrival to the thread's return from the read
  bool sent;
};

class LateRead : public LateSlaveBus, public ::testing::WithParamInterface<LateReadCase> {};

TEST_P(LateRead, TheWindowCountsFromTheTokensArrival) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  late->lateUs = GetParam().lateUs;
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
                         ::testing::Values(LateReadCase{"OnTime", 0, true},
                                           LateReadCase{"JustInside", 4700, true},
                                           LateReadCase{"AtTheWindowsEnd", 4750, true},
                                           // The last quarter millisecond is left for the wake-up
                                           // that the stamp came after.
                                           LateReadCase{"InTheWakeUpAllowance", 4900, false},
                                           LateReadCase{"JustPast", 5100, false},
                                           LateReadCase{"TwelveMs", 12000, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The last look right before write(): time that passed since the decision or inside the look at the
// waiting bytes, and a byte of another station that came meanwhile, each keep the frame for the next
// token.
struct LastLookCase {
  const char *name;
  int64_t heldOffUs;
  bool byteArrives;
  bool sent;
  int64_t heldOffAskingUs = 0;
};

class LastLook : public LateSlaveBus, public ::testing::WithParamInterface<LastLookCase> {};

TEST_P(LastLook, NothingGoesOutOnceTheWindowClosedOrTheLineIsBusy) {
  const LastLookCase &c = GetParam();
  late->askingLateUs = c.heldOffAskingUs;
  port->SetBeforeWriteHook([this, c] {
    clock.AdvanceUs(c.heldOffUs);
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
                         ::testing::Values(LastLookCase{"InTime", 4750, false, true},
                                           LastLookCase{"InTheWakeUpAllowance", 4900, false, false},
                                           LastLookCase{"HeldOffPastTheWindow", 5100, false, false},
                                           LastLookCase{"AByteCame", 0, true, false},
                                           LastLookCase{"HeldOffWhileAskingForBytes", 4000, false, false,
                                                        1100}),
                         [](const auto &info) { return std::string(info.param.name); });

// A token behind another frame's bytes in one read waited in the driver for as long as the reader was
// late, which its stamp cannot show: it is not used, the next one on its own is.
TEST_F(LateSlaveBus, ATokenBehindOtherBytesInItsReadIsNotUsed) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  Bytes both = {0x06}; // another station's acknowledge
  both.insert(both.end(), kToken.begin(), kToken.end());
  pass(both);
  EXPECT_FALSE(Sent());
  clock.Advance(20);
  pass(kToken);
  EXPECT_TRUE(Sent());
}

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
  int64_t stampLateUs;  // the token's stamp after its beat
  int64_t trafficEndUs; // another station's frame came this long after the beat (0: none), before the token
  bool sent;
  int64_t readLateUs = 0; // and the read returned this long after the stamp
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
  if (c.trafficEndUs > 0) {
    clock.AdvanceUs(20'000 + c.trafficEndUs);
    pass({0x06}); // another station's acknowledge, while no answer is awaited
    clock.AdvanceUs(c.stampLateUs - c.trafficEndUs);
  } else {
    clock.AdvanceUs(20'000 + c.stampLateUs);
  }
  // Only the beat shows that the wait itself ended late.
  late->lateUs = c.readLateUs;
  pass(kToken);
  EXPECT_EQ(Sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Table, Beat,
                         ::testing::Values(BeatCase{"OnTheBeat", 0, 0, true},
                                           BeatCase{"WithinTheBeatsJitter", 200, 0, true},
                                           BeatCase{"FourMsLate", 4000, 0, true},
                                           BeatCase{"SevenMsLate", 7000, 0, false},
                                           // Its stamps can be as late as the token's.
                                           BeatCase{"BehindAnotherStationsFrame", 7000, 5000, false},
                                           BeatCase{"ALittleLateAndReadLate", 600, 0, false, 4600},
                                           BeatCase{"OnTheBeatAndReadLate", 0, 0, true, 4600}),
                         [](const auto &info) { return std::string(info.param.name); });

// On a line whose tokens are seen coming (the wait wakes on their first byte), a token whose bytes all
// waited when the wait woke is the beat after the token before it: one seen more than a period late is
// not taken for the next beat's.
TEST_F(LateSlaveBus, ATokenThatWaitedIsCountedFromTheTokenBeforeIt) {
  late->waitingAtWake = 1;
  for (int i = 0; i < 8; ++i) {
    clock.Advance(20);
    pass(kToken);
  }
  Drain();
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  late->waitingAtWake = 5;
  clock.AdvanceUs(20'000 + 21'000);
  pass(kToken);
  EXPECT_FALSE(Sent()) << "21 ms late, not 1 ms late for the beat after";
  late->waitingAtWake = 1;
  clock.AdvanceUs(19'000);
  pass(kToken);
  EXPECT_TRUE(Sent()) << "the next one seen coming on its beat";
}

// The port's own frame and the answer behind it held the line at least for their time on it: a token
// behind them comes after the beat and is not late by that.
TEST_F(LateSlaveBus, ATokenBehindTheAnswerToOurFrameIsLateOnlyAfterIt) {
  for (const bool answerRunsPastTheBeat : {true, false}) {
    SCOPED_TRACE(answerRunsPastTheBeat ? "answer past the beat" : "answer well before it");
    late->byteTime = std::chrono::milliseconds(1); // a slow line: frames take long
    for (int i = 0; i < 8; ++i) {
      clock.Advance(20);
      pass(kToken);
    }
    Drain();
    ASSERT_EQ(port->sendFrame(Record({0x01})), 0); // 8 bytes: 8 ms on the line
    clock.Advance(20);
    pass(kToken);
    ASSERT_TRUE(Sent());
    const Bytes answer = LongFrame(0x20, 0x05, Bytes(answerRunsPastTheBeat ? 10 : 1, 0x01));
    clock.Advance(static_cast<int64_t>(8 + answer.size()));
    pass(answer);
    kvb::FrameRecord fetched;
    port->getLastDataFrame(fetched);
    ASSERT_EQ(port->sendFrame(Record({0x02})), 0);
    // The token 6 ms after its beat: after the answer's earliest end (24 ms after the write) it is 2 ms
    // late, after the beat alone 6 ms.
    clock.AdvanceUs(26'000 - (8'000 + static_cast<int64_t>(answer.size()) * 1000));
    pass(kToken);
    EXPECT_EQ(Sent(), answerRunsPastTheBeat);
    late->byteTime = {};
    clock.Advance(40);
    pass(kToken);
    clock.Advance(20);
    pass(kToken);
    Drain();
  }
}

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
  late->lateUs = 3000;
  pass({0xA0}); // PD request, read 3 ms after it came
  port->SetMaxReadWaitMs(1000);
  EXPECT_EQ(port->NextReadWait().timeoutMs, 2) << "5 ms from the request, 3 of them gone";
}

// The rest of a frame that the thread slept for is stamped when its read returned; a thread held off
// past the rest's time on the line (an overshooting sleep) must not take that for a pause inside the
// frame and drop a whole answer. An empty look after more than 5 ms still ends the frame.
struct LateRestCase {
  const char *name;
  bool restCame; // the rest was on the line when the late read looked
  bool received;
};

class LateRestOfFrame : public LateSlaveBus, public ::testing::WithParamInterface<LateRestCase> {};

TEST_P(LateRestOfFrame, IsNoPauseWhenItCameWhileTheThreadWasHeldOff) {
  ASSERT_EQ(port->sendFrame(Record({0x01, 0x02})), 0);
  pass(kToken);
  ASSERT_TRUE(Sent());
  Drain();
  const Bytes answer = LongFrame(0x20, 0x05, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  pass(Bytes(answer.begin(), answer.begin() + 8));
  port->SetMaxReadWaitMs(1000); // the next read sleeps for the missing bytes
  clock.AdvanceUs(8000);
  if (GetParam().restCame) {
    pass(Bytes(answer.begin() + 8, answer.end()));
  } else {
    pass();
    pass(Bytes(answer.begin() + 8, answer.end()));
  }
  bool received = false;
  while (auto m = events.TryNext()) {
    received = received || m->wParam == KVB_EVENT_FRAME_RECEIVED;
  }
  EXPECT_EQ(received, GetParam().received);
}

INSTANTIATE_TEST_SUITE_P(Table, LateRestOfFrame,
                         ::testing::Values(LateRestCase{"RestWaitingAtTheLateRead", true, true},
                                           LateRestCase{"NothingAtTheLateRead", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A gap inside a frame is measured between the line's bytes, also when the rest came in a read that
// brought bytes (the rule used to run only in a pass whose read came back empty).
struct PauseCase {
  int64_t gapUs;
  bool dropped;
};

class PauseInFrame : public SlaveBus, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseInFrame, MoreThan5MsDropsTheHeldBytes) {
  sendViaToken();
  events_();
  const Bytes answer = LongFrame(0x20, 0x05, {0x01, 0x02, 0x03});
  pass(Bytes(answer.begin(), answer.begin() + 4));
  clock.AdvanceUs(GetParam().gapUs);
  pass(Bytes(answer.begin() + 4, answer.end()));
  const auto e = events_();
  const bool received =
      std::any_of(e.begin(), e.end(), [](const Event &x) { return x.code == KVB_EVENT_FRAME_RECEIVED; });
  EXPECT_EQ(received, !GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PauseInFrame,
                         ::testing::Values(PauseCase{0, false}, PauseCase{4000, false},
                                           PauseCase{5000, false}, PauseCase{5100, true},
                                           PauseCase{6000, true}, PauseCase{10'000, true}),
                         [](const auto &info) { return "Gap" + std::to_string(info.param.gapUs) + "us"; });

} // namespace
} // namespace kvb::test
