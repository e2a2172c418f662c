// The simulated bus as the library's end of the line sees it: tokens, pacing, line speed, answers,
// recording and injected faults.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <thread>

#include "sim/bus/line_timing.h"
#include "sim/bus/pattern_responder.h"
#include "sim/bus/sim_bus.h"
#include "tests/sim_bus/slave_side.h"

namespace sim::test {
namespace {

using namespace std::chrono_literals;
using sk::serial::Parity;

const Bytes kToken = {0x10, 0x00, 0x30, 0x30, 0x04};
const Bytes kRequest = {0x10, 0x14, 0x01, 0x15, 0x04}; // short frame 0x14 to the controller (address 1)
const Bytes kReplyOfTwo = {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x00, 0x01, 0x16, 0x04};

SimBusConfig BusOf(BusVariant variant, int baud = 19200) {
  SimBusConfig config;
  config.variant = variant;
  config.baud = baud;
  return config;
}

struct Started {
  std::shared_ptr<PatternResponder> responder;
  std::unique_ptr<SimBus> bus;
};

Started Start(const SimBusConfig &config, size_t answerLength = 2) {
  Started started;
  started.responder = std::make_shared<PatternResponder>(answerLength);
  started.bus = std::make_unique<SimBus>(config, started.responder);
  EXPECT_EQ(started.bus->Start(), 0);
  return started;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(SimBusTokens, ComeEveryPeriodWithEachBytePacedAtTheBaudRate) {
  for (const auto period : {20ms, 45ms}) {
    SCOPED_TRACE(period.count());
    auto config = BusOf(BusVariant::Slave);
    config.period = period;
    auto sim = Start(config);
    SlaveSide slave(sim.bus->SlavePath());
    const auto begun = BusClock::now();
    const auto timed = slave.Collect(period * 20);
    // A busy machine may end the collection late; the tokens are counted against the time it took.
    const auto collected = BusClock::now() - begun;
    const auto starts = Occurrences(Plain(timed), kToken);
    ASSERT_GE(starts.size(), 8u);
    EXPECT_LE(starts.size(), static_cast<size_t>(collected / period) + 1);
    // The gaps on the wire: a reader that a busy machine kept waiting takes several tokens at once.
    const auto tokens = WithRole(sim.bus->Recorder().Frames(), FrameRole::Token);
    std::vector<double> gaps;
    for (size_t i = 1; i < tokens.size(); ++i) {
      gaps.push_back(Millis(tokens[i].firstByte - tokens[i - 1].firstByte));
    }
    EXPECT_NEAR(Median(gaps), static_cast<double>(period.count()), period.count() * 0.25);

    // Five bytes at 19200 baud: the last one leaves four byte times (2.1 ms) after the first.
    for (const auto &token : tokens) {
      EXPECT_EQ(token.bytes, kToken);
      EXPECT_GE(token.lastByte - token.firstByte, ByteTime(config) * 4 - 10us);
    }
  }
}

// Through a USB adapter with a latency timer the PC gets the bus's bytes in bursts: each token's
// five bytes in one read, and later than the wire had them (the recorder keeps the wire's times). A
// token that a loaded machine spread out on the wire itself (its bytes later than their pace, past
// the adapter's timer), or one right behind a late token, may come in two bursts, as it would from a
// real adapter; only such a token excuses a split one.
TEST(SimBusLine, AUsbAdapterHandsTheBytesOnInBurstsUpToItsLatencyLate) {
  auto config = BusOf(BusVariant::Slave);
  config.usbLatency = 16ms;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  const auto timed = slave.Collect(400ms);
  const auto starts = Occurrences(Plain(timed), kToken);
  ASSERT_GE(starts.size(), 5u);
  size_t whole = 0;
  for (const size_t start : starts) {
    whole += timed[start].at == timed[start + kToken.size() - 1].at ? 1 : 0;
  }
  const auto tokens = WithRole(sim.bus->Recorder().Frames(), FrameRole::Token);
  ASSERT_FALSE(tokens.empty());
  const auto tokenTime = ByteTime(config) * static_cast<long>(kToken.size());
  size_t excused = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool spread = tokens[i].lastByte - tokens[i].firstByte > tokenTime - ByteTime(config) + 1ms;
    // A token that came late on the wire was still held when the next one began on its beat: the
    // adapter's timer ran out during the next one, which it then hands on in two bursts.
    const bool behindALateOne =
        i > 0 && tokens[i].firstByte - tokens[i - 1].firstByte < config.usbLatency + tokenTime;
    excused += spread || behindALateOne ? 1 : 0;
  }
  EXPECT_GE(whole, 5u);
  EXPECT_GE(whole + excused, starts.size()) << "every token on pace in one read";
  EXPECT_GE(timed[starts[0]].at - tokens[0].firstByte, 10ms) << "held back by the adapter";
}

TEST(SimBusLine, LongAnswerTakesItsTimeOnTheLine) {
  auto config = BusOf(BusVariant::Silent);
  auto sim = Start(config, 200);
  SlaveSide slave(sim.bus->SlavePath());
  const size_t frameLength = 200 + 8;
  const auto frameTime = ByteTime(config) * static_cast<long>(frameLength); // 108 ms at 19200 baud
  const auto sent = BusClock::now();
  slave.Write(kRequest);
  std::vector<TimedByte> timed;
  while (timed.size() < frameLength && BusClock::now() - sent < 5s) {
    const auto more = slave.Collect(20ms);
    timed.insert(timed.end(), more.begin(), more.end());
  }
  ASSERT_EQ(timed.size(), frameLength);
  // No byte can come early; the reader may only be late.
  EXPECT_GE(timed.back().at - sent, frameTime);
  EXPECT_GE(timed.back().at - timed.front().at, frameTime / 2);
}

TEST(SimBusLine, WholeFrameArrivesInOneReadAndStillHoldsTheLineForItsTime) {
  auto config = BusOf(BusVariant::Silent);
  config.wholeFrames = true;
  config.answerDelay = 0ms;
  auto sim = Start(config, 40);
  SlaveSide slave(sim.bus->SlavePath());
  const size_t frameLength = 40 + 8;
  slave.Write(kRequest);
  slave.Write(kRequest);
  std::vector<TimedByte> timed;
  const auto end = BusClock::now() + 5s;
  while (timed.size() < 2 * frameLength && BusClock::now() < end) {
    const auto more = slave.Collect(20ms);
    timed.insert(timed.end(), more.begin(), more.end());
  }
  ASSERT_EQ(timed.size(), 2 * frameLength);
  EXPECT_EQ(timed[frameLength - 1].at, timed[0].at) << "the first answer came in pieces";
  // The second answer waits until the first one's time on the line has passed.
  const auto answers = WithRole(AwaitRecorded(sim.bus->Recorder(), FrameRole::Answer, 2), FrameRole::Answer);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_GE(answers[1].firstByte - answers[0].firstByte, ByteTime(config) * static_cast<long>(frameLength));
}

TEST(SimBusLine, DeliversNothingWhileTheSlavesBaudRateDiffers) {
  struct Case {
    BusVariant variant;
    int busBaud;
    int otherBaud;
    Parity parity;
    Bytes expected;
  };
  const Case cases[] = {
      {BusVariant::Slave, 19200, 9600, Parity::None, kToken},
      {BusVariant::DesA, 9600, 19200, Parity::Even, {0x03, 0x30, 0x12, 0x34}},
      {BusVariant::DesB, 19200, 9600, Parity::Even, {0xA2, 0xB0, 0xA3, 0x12, 0x34}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.busBaud);
    auto sim = Start(BusOf(c.variant, c.busBaud));
    SlaveSide slave(sim.bus->SlavePath(), c.otherBaud, c.parity);
    EXPECT_TRUE(slave.Collect(150ms).empty());
    const auto frames = sim.bus->Recorder().Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_FALSE(frames.back().delivered);

    slave.SetBaud(c.busBaud, c.parity);
    EXPECT_TRUE(Contains(slave.ReadUntil(ContainsSequence(c.expected), 2s), c.expected));
  }
}

TEST(SimBusLine, FrameSentAtAnotherBaudRateIsNotAnswered) {
  auto sim = Start(BusOf(BusVariant::Silent));
  SlaveSide slave(sim.bus->SlavePath(), 9600);
  slave.Write(kRequest);
  EXPECT_TRUE(slave.Collect(150ms).empty());
  const auto frames = sim.bus->Recorder().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].direction, Direction::FromLibrary);
  EXPECT_FALSE(frames[0].delivered);
  EXPECT_TRUE(sim.responder->Requests().empty());
}

TEST(SimBusAnswers, RequestForTheControllerIsAnsweredThroughTheResponder) {
  struct Case {
    const char *name;
    Bytes request;
    size_t answerLength;
    bool escaped;
    Bytes answer;
  };
  const Case cases[] = {
      {"acknowledge", kRequest, 0, false, {0x06}},
      {"reply", kRequest, 2, false, kReplyOfTwo},
      {"escaped reply", kRequest, 2, true, {0xE2, 0x04, 0x04, 0xE2, 0x14, 0x01, 0x00, 0x01, 0x16, 0x04}},
      {"escaped request", {0x1E, 0x14, 0x01, 0x15, 0x04}, 2, false, kReplyOfTwo},
      {"long request", {0x02, 0x04, 0x04, 0x02, 0x12, 0x01, 0x27, 0x09, 0x43, 0x04}, 0, false, {0x06}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BusOf(BusVariant::Silent);
    config.escaped = c.escaped;
    auto sim = Start(config, c.answerLength);
    SlaveSide slave(sim.bus->SlavePath());
    slave.Write(c.request);
    EXPECT_EQ(slave.ReadUntil([&](const Bytes &bytes) { return bytes.size() >= c.answer.size(); }, 2s),
              c.answer);
    const auto requests = sim.responder->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].addr, 0x01);
    EXPECT_EQ(requests[0].cmd, c.request[c.request[0] == 0x02 ? 4 : 1]);
  }
}

TEST(SimBusAnswers, AnswerWaitsTheConfiguredDelayAfterTheRequestsLastByte) {
  auto config = BusOf(BusVariant::Silent);
  config.answerDelay = 15ms;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  slave.Write(kRequest);
  ASSERT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kReplyOfTwo), 2s), kReplyOfTwo));
  const auto frames = AwaitRecorded(sim.bus->Recorder(), FrameRole::Answer, 1);
  const auto requests = WithRole(frames, FrameRole::Request);
  const auto answers = WithRole(frames, FrameRole::Answer);
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(requests[0].bytes, kRequest);
  EXPECT_EQ(answers[0].bytes, kReplyOfTwo);
  EXPECT_GE(answers[0].firstByte - requests[0].lastByte, 15ms - 10us);
  // A ten-byte answer takes nine byte times from its first to its last byte.
  EXPECT_GE(answers[0].lastByte - answers[0].firstByte, ByteTime(config) * 9 - 10us);
}

TEST(SimBusAnswers, OtherStationsAndDamagedFramesGetNoAnswer) {
  struct Case {
    const char *name;
    Bytes frame;
    bool intact;
  };
  const Case cases[] = {
      {"another address", {0x10, 0x14, 0x05, 0x19, 0x04}, true},
      {"wrong checksum", {0x10, 0x14, 0x01, 0x16, 0x04}, false},
      {"acknowledge", {0x06}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = Start(BusOf(BusVariant::Silent));
    SlaveSide slave(sim.bus->SlavePath());
    slave.Write(c.frame);
    EXPECT_TRUE(slave.Collect(100ms).empty());
    const auto frames = sim.bus->Recorder().Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].role, FrameRole::Other);
    EXPECT_EQ(frames[0].bytes, c.frame);
    EXPECT_EQ(frames[0].intact, c.intact);
    EXPECT_TRUE(sim.responder->Requests().empty());
  }
}

TEST(SimBusRecording, BytesThatFormNoFrameAreRecordedAsOneRun) {
  auto sim = Start(BusOf(BusVariant::Silent));
  SlaveSide slave(sim.bus->SlavePath());
  const Bytes switchOver = {0xCB, 0xED, 0xDE, 0xBC};
  slave.Write(switchOver);
  slave.Write(kRequest);
  ASSERT_TRUE(sim.bus->Recorder().WaitFor(
      [](const auto &frames) { return !WithRole(frames, FrameRole::Answer).empty(); }, 2s));
  const auto frames = sim.bus->Recorder().Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].bytes, switchOver);
  EXPECT_FALSE(frames[0].intact);
  EXPECT_EQ(frames[1].role, FrameRole::Request);
  EXPECT_EQ(frames[2].role, FrameRole::Answer);
}

// A frame of the library that begins while an answer's bytes are on the line is marked: on a real bus
// the two collide. One that begins after the answer is not. The simulator marks only a frame that surely
// began over the answer: held off by a loaded machine (as under a sanitizer) it may leave one unmarked,
// so the collision is played again a few times, while a frame after the answer must never be marked.
TEST(SimBusRecording, AFrameBegunOverAnAnswerIsMarked) {
  bool marked = false;
  for (int attempt = 0; attempt < 20 && !marked; ++attempt) {
    auto sim = Start(BusOf(BusVariant::Silent), 200); // its answer takes about 100 ms on the line
    SlaveSide slave(sim.bus->SlavePath());
    slave.Write(kRequest);
    for (int turn = 0; turn < 400 && slave.Collect(5ms).empty(); ++turn) {
    }
    slave.Write(kRequest); // the answer's first bytes have come, the rest is on its way
    ASSERT_TRUE(sim.bus->Recorder().WaitFor(
        [](const auto &frames) { return WithRole(frames, FrameRole::Answer).size() == 2; }, 5s));
    slave.Write(kRequest);
    ASSERT_TRUE(sim.bus->Recorder().WaitFor(
        [](const auto &frames) { return WithRole(frames, FrameRole::Answer).size() == 3; }, 5s));
    const auto requests = WithRole(sim.bus->Recorder().Frames(), FrameRole::Request);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].overAnswer);
    EXPECT_FALSE(requests[2].overAnswer);
    marked = requests[1].overAnswer;
    EXPECT_EQ(FramesOverAnswers(sim.bus->Recorder().Frames()), marked ? 1u : 0u);
  }
  EXPECT_TRUE(marked) << "the frame begun over the answer was never marked";
}

// A simulator held off past its answer's time sent nothing then: a frame of the library that came
// while the line stayed quiet is no collision, however late the simulator read it and found the
// answer still due.
TEST(SimBusRecording, AFrameSentWhileTheSimulatorWasHeldOffIsNotMarked) {
  auto config = BusOf(BusVariant::Silent);
  config.answerDelay = 40ms;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  slave.Write(kRequest);
  ASSERT_TRUE(sim.bus->Recorder().WaitFor(
      [](const auto &frames) { return !WithRole(frames, FrameRole::Request).empty(); }, 2s));
  sim.bus->HoldOff(300ms);
  std::this_thread::sleep_for(100ms); // the answer is due, and the simulator does not send it
  slave.Write(kRequest);
  ASSERT_TRUE(sim.bus->Recorder().WaitFor(
      [](const auto &frames) { return WithRole(frames, FrameRole::Answer).size() == 2; }, 5s));
  const auto requests = WithRole(sim.bus->Recorder().Frames(), FrameRole::Request);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].overAnswer) << "read late, while its answer was due";
  EXPECT_EQ(FramesOverAnswers(sim.bus->Recorder().Frames()), 0u);
}

TEST(SimBusRecording, EndlessRunOfBytesIsRecordedInPieces) {
  auto sim = Start(BusOf(BusVariant::Silent));
  SlaveSide slave(sim.bus->SlavePath());
  slave.Write(Bytes(600, 0x07));
  ASSERT_TRUE(sim.bus->Recorder().WaitFor(
      [](const auto &frames) {
        size_t total = 0;
        for (const auto &frame : frames) {
          total += frame.bytes.size();
        }
        return total == 600;
      },
      2s));
  for (const auto &frame : sim.bus->Recorder().Frames()) {
    EXPECT_LE(frame.bytes.size(), 256u);
    EXPECT_EQ(frame.bytes, Bytes(frame.bytes.size(), 0x07));
  }
}

TEST(SimBusRecording, BusWithoutRecordingStillAnswers) {
  auto config = BusOf(BusVariant::Silent);
  config.record = false;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  slave.Write(kRequest);
  EXPECT_EQ(slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s), kReplyOfTwo);
  EXPECT_TRUE(sim.bus->Recorder().Frames().empty());
}

TEST(SimBusRecording, SlaveBusExchangeIsRecordedBothWaysInOrder) {
  auto sim = Start(BusOf(BusVariant::Slave), 0);
  SlaveSide slave(sim.bus->SlavePath());
  ASSERT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 2s), kToken));
  slave.Write(kRequest);
  ASSERT_TRUE(sim.bus->Recorder().WaitFor(
      [](const auto &frames) { return !WithRole(frames, FrameRole::Answer).empty(); }, 2s));
  const auto frames = sim.bus->Recorder().Frames();
  const auto request = std::find_if(frames.begin(), frames.end(),
                                    [](const RecordedFrame &f) { return f.role == FrameRole::Request; });
  ASSERT_NE(request, frames.end());
  ASSERT_NE(request, frames.begin());
  const auto token = std::prev(request);
  EXPECT_EQ(token->role, FrameRole::Token);
  EXPECT_EQ(token->direction, Direction::ToLibrary);
  EXPECT_EQ(request->direction, Direction::FromLibrary);
  EXPECT_EQ(request->kind, 1);
  EXPECT_EQ(request->cmd, 0x14);
  EXPECT_GE(request->firstByte, token->lastByte);
  EXPECT_FALSE(HandOverDelays(frames).empty());
  const auto answer =
      std::find_if(request, frames.end(), [](const RecordedFrame &f) { return f.role == FrameRole::Answer; });
  ASSERT_NE(answer, frames.end());
  EXPECT_EQ(answer->bytes, Bytes{0x06});
  EXPECT_EQ(answer->kind, 3);
}

TEST(SimBusFaults, AnswersAreChangedAsInjectedAndThenComeBackNormal) {
  struct Case {
    const char *name;
    int FaultPlan::*fault;
    int times;
    Bytes faulty; // empty: no answer
  };
  const Case cases[] = {
      {"busy", &FaultPlan::busy, 2, {0x10, 0xFD, 0x01, 0xFE, 0x04}},
      {"no answer", &FaultPlan::noAnswer, 1, {}},
      {"wrong address",
       &FaultPlan::wrongAddress,
       1,
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x07, 0x00, 0x01, 0x1C, 0x04}},
      {"wrong number",
       &FaultPlan::wrongNumber,
       1,
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x01, 0x01, 0x17, 0x04}},
      {"bad checksum",
       &FaultPlan::badChecksumAnswer,
       1,
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x00, 0x01, 0x4C, 0x04}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BusOf(BusVariant::Silent);
    config.faults.*(c.fault) = c.times;
    auto sim = Start(config);
    SlaveSide slave(sim.bus->SlavePath());
    for (int i = 0; i < c.times; ++i) {
      slave.Write(kRequest);
      if (c.faulty.empty()) {
        EXPECT_TRUE(slave.Collect(100ms).empty());
      } else {
        EXPECT_EQ(slave.ReadUntil([&](const Bytes &b) { return b.size() >= c.faulty.size(); }, 2s), c.faulty);
      }
    }
    slave.Write(kRequest);
    EXPECT_EQ(slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s),
              kReplyOfTwo);
  }
}

// A controller puts another number only into a parameter reply: the version and the date replies
// carry no parameter number and stay as they are, however often the fault hits.
TEST(SimBusFaults, WrongNumberAltersOnlyParameterReplies) {
  const auto shortFrame = [](uint8_t command) {
    return Bytes{0x10, command, 0x01, static_cast<uint8_t>(command + 0x01), 0x04};
  };
  const auto answerTo = [](const Bytes &request, int wrongNumber) {
    auto config = BusOf(BusVariant::Silent);
    config.faults.wrongNumber = wrongNumber;
    auto sim = Start(config);
    SlaveSide slave(sim.bus->SlavePath());
    slave.Write(request);
    return slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s);
  };
  for (const uint8_t command : {uint8_t{0x02}, uint8_t{0xEF}}) {
    SCOPED_TRACE(static_cast<int>(command));
    const Bytes plain = answerTo(shortFrame(command), 0);
    ASSERT_EQ(plain.size(), kReplyOfTwo.size());
    EXPECT_EQ(answerTo(shortFrame(command), kAlways), plain);
  }
  EXPECT_EQ(answerTo(kRequest, 0), kReplyOfTwo);
  EXPECT_NE(answerTo(kRequest, kAlways), kReplyOfTwo);
}

// A controller whose read position moves on: the k-th read is answered with parameter k.
class CountingReads final : public Responder {
public:
  std::optional<SimFrame> Answer(const SimFrame &request) override {
    const auto k = static_cast<uint8_t>(++mReads);
    return SimFrame{2, request.cmd, request.addr, {k, 0x00, '7'}};
  }

private:
  int mReads = 0;
};

// A repeating controller: the faulty replies to a read carry the number of the read before them, while
// the controller's read position moves on; the first read has none before it and stays as it is.
TEST(SimBusFaults, RepeatedNumberIsTheOneOfTheReadBefore) {
  auto config = BusOf(BusVariant::Silent);
  config.faults.repeatNumber = 2;
  SimBus bus(config, std::make_shared<CountingReads>());
  ASSERT_EQ(bus.Start(), 0);
  SlaveSide slave(bus.SlavePath());
  std::vector<int> numbers;
  for (int i = 0; i < 4; ++i) {
    slave.Write(kRequest);
    const Bytes reply = slave.ReadUntil([](const Bytes &b) { return b.size() >= 11; }, 2s);
    ASSERT_EQ(reply.size(), 11u);
    numbers.push_back(reply[6] | reply[7] << 8);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 1, 4}));
}

TEST(SimBusFaults, LateAnswerComesAfterTheLateDelay) {
  auto config = BusOf(BusVariant::Silent);
  config.faults.lateAnswer = 1;
  config.faults.lateAnswerDelay = 80ms;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  for (int i = 0; i < 2; ++i) {
    slave.Write(kRequest);
    ASSERT_EQ(slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s),
              kReplyOfTwo);
  }
  const auto frames = AwaitRecorded(sim.bus->Recorder(), FrameRole::Answer, 2);
  const auto requests = WithRole(frames, FrameRole::Request);
  const auto answers = WithRole(frames, FrameRole::Answer);
  ASSERT_EQ(answers.size(), 2u);
  const auto late = answers[0].firstByte - requests[0].lastByte;
  EXPECT_GE(late, 80ms - 10us);
  EXPECT_LT(answers[1].firstByte - requests[1].lastByte, late);
}

TEST(SimBusFaults, CountedFaultsLoseEveryNthRequestOrSilenceTheLineOrTurnBusyAfterN) {
  enum Answer { kReply, kNone, kBusy };
  struct Case {
    const char *name;
    int FaultPlan::*fault;
    int n;
    std::vector<Answer> answers; // request by request
    size_t taken;                // requests that reached the controller
  };
  const Case cases[] = {
      {"every third lost", &FaultPlan::noAnswerEvery, 3, {kReply, kReply, kNone, kReply, kReply, kNone}, 4},
      {"every third answer lost",
       &FaultPlan::answerLostEvery,
       3,
       {kReply, kReply, kNone, kReply, kReply, kNone},
       6},
      {"silent after two", &FaultPlan::silentAfterRequests, 2, {kReply, kReply, kNone, kNone}, 2},
      {"busy after two", &FaultPlan::busyAfterRequests, 2, {kReply, kReply, kBusy, kBusy, kBusy}, 2},
  };
  const Bytes busy = {0x10, 0xFD, 0x01, 0xFE, 0x04};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BusOf(BusVariant::Silent);
    config.faults.*(c.fault) = c.n;
    auto sim = Start(config);
    SlaveSide slave(sim.bus->SlavePath());
    for (const Answer answer : c.answers) {
      slave.Write(kRequest);
      if (answer == kNone) {
        EXPECT_TRUE(slave.Collect(100ms).empty());
      } else {
        const Bytes &expected = answer == kReply ? kReplyOfTwo : busy;
        EXPECT_EQ(slave.ReadUntil([&](const Bytes &b) { return b.size() >= expected.size(); }, 2s), expected);
      }
    }
    // The controller takes a request on the bus thread, which a busy machine may hold up.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sim.responder->Requests().size() < c.taken && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sim.responder->Requests().size(), c.taken);
  }
}

// Faults aimed at one request (a door command's release, a poll) leave the others alone and count
// only the requests they aim at.
TEST(SimBusFaults, FaultsForOneRequestHitOnlyItAndCountOnlyIt) {
  const Bytes ping = {0x10, 0x01, 0x01, 0x02, 0x04}; // short frame 0x01 to the controller
  auto config = BusOf(BusVariant::Silent);
  config.faults.requestsOnly = {0x01};
  config.faults.noAnswerEvery = 2;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  const struct {
    const Bytes *request;
    bool answered;
  } steps[] = {{&ping, true},     {&kRequest, true}, {&kRequest, true}, {&ping, false},
               {&kRequest, true}, {&ping, true},     {&ping, false}};
  for (const auto &step : steps) {
    slave.Write(*step.request);
    if (step.answered) {
      EXPECT_FALSE(
          slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s).empty());
    } else {
      EXPECT_TRUE(slave.Collect(100ms).empty());
    }
  }
}

// A reply holding a byte 06 pauses before it, longer than the 5 ms after which a reader drops what
// it holds; its bytes are unchanged, and the next reply comes whole.
TEST(SimBusFaults, CutAnswerPausesBeforeItsAcknowledgeByte) {
  for (const bool wholeFrames : {false, true}) {
    SCOPED_TRACE(wholeFrames ? "whole frames" : "byte by byte");
    auto config = BusOf(BusVariant::Silent);
    config.faults.cutAnswer = 1;
    config.wholeFrames = wholeFrames;
    auto sim = Start(config, 4); // four data bytes: the length byte is 06
    SlaveSide slave(sim.bus->SlavePath());
    const Bytes reply = {0x02, 0x06, 0x06, 0x02, 0x14, 0x01, 0x00, 0x01, 0x02, 0x03, 0x1B, 0x04};
    for (int i = 0; i < 2; ++i) {
      slave.Write(kRequest);
      ASSERT_EQ(slave.ReadUntil([&](const Bytes &b) { return b.size() >= reply.size(); }, 2s), reply);
    }
    const auto answers =
        WithRole(AwaitRecorded(sim.bus->Recorder(), FrameRole::Answer, 2), FrameRole::Answer);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_GE(answers[0].lastByte - answers[0].firstByte, 8ms);
  }
}

// A reader that has seen a whole token: the faults injected from now on are the ones it will see.
void GetInStep(SlaveSide &slave) {
  EXPECT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 5s), kToken));
}

TEST(SimBusFaults, TrailingByteArrivesInTheSameReadAsTheTokensLastByte) {
  auto sim = Start(BusOf(BusVariant::Slave));
  SlaveSide slave(sim.bus->SlavePath());
  GetInStep(slave);
  FaultPlan faults;
  faults.trailingByteAfterToken = 1;
  sim.bus->InjectFaults(faults);
  const auto timed = slave.Collect(150ms);
  const Bytes tokenAndStart = {0x10, 0x00, 0x30, 0x30, 0x04, 0x10};
  const auto found = Occurrences(Plain(timed), tokenAndStart);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                          [&](size_t at) { return timed[at + 5].at == timed[at + 4].at; }));
  const auto trailing = WithRole(sim.bus->Recorder().Frames(), FrameRole::TrailingByte);
  ASSERT_EQ(trailing.size(), 1u);
  EXPECT_EQ(trailing[0].bytes, Bytes{0x10});
}

TEST(SimBusFaults, TokenWithBadChecksumOnlyAsOftenAsInjected) {
  auto sim = Start(BusOf(BusVariant::Slave));
  SlaveSide slave(sim.bus->SlavePath());
  GetInStep(slave);
  FaultPlan faults;
  faults.badChecksumToken = 1;
  sim.bus->InjectFaults(faults);
  const Bytes bad = {0x10, 0x00, 0x30, 0x6A, 0x04};
  const auto bytes = slave.ReadUntil(
      [&](const Bytes &b) {
        const auto at = Occurrences(b, bad);
        return !at.empty() && Contains(Bytes(b.begin() + static_cast<long>(at[0]), b.end()), kToken);
      },
      5s);
  EXPECT_EQ(Occurrences(bytes, bad).size(), 1u);
}

TEST(SimBusFaults, EscapedFramingReplacesThePlainToken) {
  auto sim = Start(BusOf(BusVariant::Slave));
  SlaveSide slave(sim.bus->SlavePath());
  GetInStep(slave);
  sim.bus->SetEscapedFraming(true);
  const Bytes escaped = {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04};
  const auto bytes = slave.ReadUntil([&](const Bytes &b) { return Occurrences(b, escaped).size() >= 3; }, 5s);
  const auto at = Occurrences(bytes, escaped);
  ASSERT_GE(at.size(), 3u);
  EXPECT_FALSE(Contains(Bytes(bytes.begin() + static_cast<long>(at[0]), bytes.end()), kToken));
}

TEST(SimBusFaults, SilenceStopsAllTrafficUntilTheLineSpeaksAgain) {
  auto sim = Start(BusOf(BusVariant::Slave));
  SlaveSide slave(sim.bus->SlavePath());
  ASSERT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 2s), kToken));
  sim.bus->SetSilence(true);
  slave.Collect(30ms); // a token already on its way
  EXPECT_TRUE(slave.Collect(150ms).empty());
  sim.bus->SetSilence(false);
  EXPECT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 2s), kToken));
}

TEST(SimBusFaults, DroppedLineIsAFailureForTheSlaveReader) {
  auto sim = Start(BusOf(BusVariant::Slave));
  SlaveSide slave(sim.bus->SlavePath());
  ASSERT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 2s), kToken));
  sim.bus->DropLine();
  EXPECT_TRUE(sim.bus->LineDropped());
  slave.Collect(1s);
  EXPECT_NE(slave.lastError, 0);
}

// The request after the n-th gets no answer: the line is dropped instead.
TEST(SimBusFaults, LineIsDroppedAfterTheNthRequest) {
  auto config = BusOf(BusVariant::Silent);
  config.faults.dropAfterRequests = 2;
  auto sim = Start(config);
  SlaveSide slave(sim.bus->SlavePath());
  for (int i = 0; i < 2; ++i) {
    slave.Write(kRequest);
    EXPECT_EQ(slave.ReadUntil([](const Bytes &b) { return b.size() >= kReplyOfTwo.size(); }, 2s),
              kReplyOfTwo);
  }
  EXPECT_FALSE(sim.bus->LineDropped());
  // The write itself may already find the line gone (its drain waits on a closed line).
  (void)slave.port.Write(kRequest.data(), kRequest.size());
  EXPECT_TRUE(slave.Collect(2s).empty());
  EXPECT_NE(slave.lastError, 0) << "the line hung up";
}

TEST(SimBusVariants, PositionBusesSendRequestsPositionsAndTokensAsConfigured) {
  struct Case {
    const char *name;
    BusVariant variant;
    int baud;
    bool tokens;
    bool positions;
    Bytes cycle;
    Bytes absent;
  };
  const Case cases[] = {
      {"DESA",
       BusVariant::DesA,
       19200,
       true,
       true,
       {0x03, 0x30, 0x12, 0x34, 0x10, 0x00, 0x30, 0x30, 0x04},
       {}},
      {"DESB",
       BusVariant::DesB,
       9600,
       true,
       true,
       {0xA2, 0xB0, 0xA3, 0x12, 0x34, 0x10, 0x00, 0x30, 0x30, 0x04},
       {}},
      {"DESA without positions",
       BusVariant::DesA,
       9600,
       true,
       false,
       {0x03, 0x30, 0x10, 0x00, 0x30, 0x30, 0x04},
       {0x12, 0x34}},
      {"DESB without token",
       BusVariant::DesB,
       19200,
       false,
       true,
       {0xA2, 0xB0, 0xA3, 0x12, 0x34, 0xA2, 0xB0},
       kToken},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BusOf(c.variant, c.baud);
    config.tokens = c.tokens;
    config.positions = c.positions;
    auto sim = Start(config);
    SlaveSide slave(sim.bus->SlavePath(), c.baud, Parity::Even);
    const auto bytes = slave.ReadUntil([](const Bytes &b) { return b.size() >= 40; }, 2s);
    EXPECT_TRUE(Contains(bytes, c.cycle));
    if (!c.absent.empty()) {
      EXPECT_FALSE(Contains(bytes, c.absent));
    }
  }
}

std::vector<RecordedFrame> SortedFrames(const SimBus &bus) {
  auto frames = bus.Recorder().Frames();
  std::stable_sort(frames.begin(), frames.end(),
                   [](const RecordedFrame &a, const RecordedFrame &b) { return a.firstByte < b.firstByte; });
  return frames;
}

// The requests that went out right behind a hand-over token, each the start of an exchange.
std::vector<std::vector<RecordedFrame>::const_iterator>
HandOverRequests(const std::vector<RecordedFrame> &frames) {
  std::vector<std::vector<RecordedFrame>::const_iterator> requests;
  for (auto request = frames.begin(); request != frames.end(); ++request) {
    if (request->role != FrameRole::Request) {
      continue;
    }
    const auto before =
        std::find_if(std::make_reverse_iterator(request), frames.rend(),
                     [](const RecordedFrame &f) { return f.direction == Direction::ToLibrary; });
    if (before != frames.rend() && before->role == FrameRole::Token) {
      requests.push_back(request);
    }
  }
  return requests;
}

// A DES master sends its next position request or token only once the exchange that a token started
// has ended: after the controller's answer, or after the request's answer time when none comes. At
// 9600 baud an exchange outlasts half the 20 ms period, so a master on its beat would cut into it.
TEST(SimBusVariants, DesMasterWaitsUntilTheExchangeHasEnded) {
  struct Case {
    const char *name;
    BusVariant variant;
    int baud;
    bool answered;
  };
  const Case cases[] = {
      {"DESA 9600", BusVariant::DesA, 9600, true},
      {"DESB 9600", BusVariant::DesB, 9600, true},
      {"DESA 19200", BusVariant::DesA, 19200, true},
      {"DESA 9600 without answer", BusVariant::DesA, 9600, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BusOf(c.variant, c.baud);
    config.faults.noAnswer = c.answered ? 0 : kAlways;
    auto sim = Start(config, 8);
    SlaveSide slave(sim.bus->SlavePath(), c.baud, Parity::Even);
    // A request that a busy test machine wrote late, into the master's next cycle, started no
    // exchange of a hand-over: the master owed it nothing. Such a request is written again, a
    // bounded number of times, until enough of them started an exchange.
    constexpr size_t kExchanges = 4;
    constexpr int kMaxRequests = 40;
    for (int i = 0; i < kMaxRequests && HandOverRequests(SortedFrames(*sim.bus)).size() < kExchanges; ++i) {
      ASSERT_FALSE(slave.ReadUntil(ContainsSequence(kToken), 2s).empty());
      slave.Write(kRequest);
      if (c.answered) {
        AwaitRecorded(sim.bus->Recorder(), FrameRole::Answer, static_cast<size_t>(i + 1));
      } else {
        std::this_thread::sleep_for(40ms);
      }
    }
    slave.Collect(60ms); // the master's traffic after the last exchange
    const auto frames = SortedFrames(*sim.bus);
    int exchanges = 0;
    for (const auto request : HandOverRequests(frames)) {
      ++exchanges;
      const auto next = std::find_if(std::next(request), frames.end(), [](const RecordedFrame &f) {
        return f.direction == Direction::ToLibrary;
      });
      ASSERT_NE(next, frames.end());
      if (c.answered) {
        EXPECT_EQ(next->role, FrameRole::Answer) << "exchange " << exchanges << ": " << RoleName(next->role);
      } else {
        // The request's own time on the line, then the master's answer time.
        EXPECT_GE(next->firstByte - request->firstByte, 30ms) << "exchange " << exchanges;
      }
    }
    EXPECT_GE(exchanges, 1);
  }
}

TEST(SimBusVariants, SilentLineSendsNothingOfItsOwn) {
  auto sim = Start(BusOf(BusVariant::Silent));
  SlaveSide slave(sim.bus->SlavePath());
  EXPECT_TRUE(slave.Collect(150ms).empty());
  EXPECT_TRUE(sim.bus->Recorder().Frames().empty());
}

} // namespace
} // namespace sim::test
