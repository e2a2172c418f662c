#include <algorithm>

#include "platform/serial/memory_port.h"
#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

size_t Count(const std::vector<Event> &events, const Event &e) {
  return static_cast<size_t>(std::count(events.begin(), events.end(), e));
}

TEST_F(SlaveBus, NoAnswerGivesOne500After30MsThenFreeToSend) {
  sendViaToken();
  events_();
  after(30);
  EXPECT_TRUE(events_().empty()) << "30 ms is still in time";
  after(1);
  auto e = events_();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], Error(KVB_ERROR_ANSWER_TIMEOUT));
  EXPECT_EQ(e[1].code, static_cast<uint32_t>(KVB_EVENT_FREE_TO_SEND));
  after(1);
  after(50);
  EXPECT_TRUE(events_().empty()) << "the time-out is reported once per send";
}

TEST_F(SlaveBus, NoAnswerWithAQueuedFrameKeepsItForTheNextToken) {
  sendViaToken();
  ASSERT_EQ(port->sendFrame(Record({0x09})), 0);
  events_();
  after(31);
  after(1);
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_ANSWER_TIMEOUT)}));
  pass(kToken);
  EXPECT_FALSE(written().empty());
  const auto e = events_();
  EXPECT_EQ(Count(e, kFrameSent), 1u);
}

TEST_F(SlaveBus, AnAnswerStillArrivingIsNotCutOff) {
  sendViaToken();
  events_();
  // A long answer of 100 data bytes whose bytes keep coming well past 40 ms.
  const Bytes answer = LongFrame(0x20, 0x05, Bytes(100, 0x11));
  clock.Advance(20);
  size_t at = 0;
  while (at < answer.size()) {
    const size_t n = std::min<size_t>(4, answer.size() - at);
    pass(Bytes(answer.begin() + static_cast<long>(at), answer.begin() + static_cast<long>(at + n)));
    at += n;
    after(1);
  }
  const auto e = events_();
  EXPECT_EQ(Count(e, Error(KVB_ERROR_ANSWER_TIMEOUT)), 0u);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].code, static_cast<uint32_t>(KVB_EVENT_FRAME_RECEIVED));
  FrameRecord r;
  ASSERT_TRUE(port->getLastDataFrame(r));
  EXPECT_EQ(r.dataLength, 100);
}

TEST_F(SlaveBus, AStalledAnswerTimesOutAfterThePause) {
  sendViaToken();
  events_();
  clock.Advance(35);
  pass({0x02, 0x66}); // a long frame's start, then nothing
  after(5);
  EXPECT_TRUE(events_().empty()) << "5 ms after its last byte the frame may still come";
  after(1);
  EXPECT_EQ(Count(events_(), Error(KVB_ERROR_ANSWER_TIMEOUT)), 1u);
}

TEST_F(SlaveBus, PdPositionWaitEndsAfter5MsThenBytesAreNormalFrames) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  pass({0xA0}); // PD request: the next five bytes would be its position
  after(4);
  after(1); // 5 ms: given up
  pass(kToken);
  EXPECT_FALSE(written().empty()) << "read as a token once the position wait ended";
}

TEST_F(SlaveBus, PdPositionWaitLasts6MsWhileBytesAreHeld) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  pass({0xA0});
  clock.Advance(1);
  pass({0x10, 0x00}); // held: too short for a position telegram
  after(4);           // 5 ms since the request, bytes held: still waiting
  pass({0x30, 0x30}); // now five bytes: taken as the PD position, no token
  EXPECT_TRUE(writtenNow().empty());

  pass({0xA4});
  clock.Advance(2);
  pass({0x10, 0x00});
  after(4); // 6 ms with bytes held: given up, the held bytes are parsed as normal frames
  pass({0x30, 0x30, 0x04});
  EXPECT_FALSE(written().empty());
}

TEST_F(SlaveBus, DesPositionWaitEndsAfter4Ms) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  pass({0x03, 0x30}); // DESA request: a two-byte position follows
  after(3);
  pass(kToken); // within 4 ms the first two bytes are the position; the rest is no token
  EXPECT_TRUE(writtenNow().empty());
  after(10);
  pass({0x03, 0x30});
  after(4);
  pass(kToken);
  EXPECT_FALSE(written().empty());
}

TEST_F(SlaveBus, SilenceOver500MsDropsTheQueuedFrameWith501) {
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  after(490); // 500 ms since the last byte
  EXPECT_TRUE(events_().empty());
  after(1);
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_QUEUE_DROPPED)}));
  EXPECT_EQ(port->sendFrame(Record({0x01})), 0) << "the slot is free again";
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE) << "without bus search detection does not restart";
}

TEST_F(PortFixture, SilenceOnASlaveWithBusSearchRestartsDetection) {
  connectSlaveByDetection();
  after(501);
  EXPECT_EQ(port->CurrentBusType(), -1);
  EXPECT_EQ(events_(), (std::vector<Event>{Status(5)}));
}

class MasterTimeouts : public PortFixture {
protected:
  void SetUp() override {
    PortFixture::SetUp();
    connect(KVB_BUS_MASTER);
    EXPECT_EQ(port->sendFrame(Record({0x01}, 0x14, 0x05)), 0);
    written();
    events_();
  }
};

TEST_F(MasterTimeouts, NoAnswerWithAQueuedFrameWritesItAtOnce) {
  const FrameRecord next = Record({0x02}, 0x15, 0x05);
  ASSERT_EQ(port->sendFrame(next), 0);
  after(31);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength));
  const auto e = events_();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], Error(KVB_ERROR_ANSWER_TIMEOUT));
  EXPECT_EQ(e[1], kFrameSent);
  EXPECT_EQ(e[2].code, static_cast<uint32_t>(KVB_EVENT_FREE_TO_SEND));
}

TEST_F(MasterTimeouts, AQueuedFrameThatCannotBeWrittenIsDroppedNotRetriedForEver) {
  ASSERT_EQ(port->sendFrame(Record({0x02})), 0);
  ASSERT_EQ(pty.StopSlaveOutput(true), 0);
  clock.Advance(31);
  for (int i = 0; i < 5; ++i) {
    port->RunPass();
  }
  const auto e = events_();
  EXPECT_EQ(Count(e, Error(KVB_ERROR_ANSWER_TIMEOUT)), 1u);
  EXPECT_EQ(Count(e, Error(KVB_ERROR_QUEUE_DROPPED)), 1u);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.back().code, static_cast<uint32_t>(KVB_EVENT_FREE_TO_SEND));
}

TEST_F(MasterTimeouts, FreeToSendAfterTheTimeOutFindsTheWaitEnded) {
  after(31);
  events_();
  const FrameRecord next = Record({0x03});
  EXPECT_EQ(port->sendFrame(next), 0);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength)) << "written at once, not parked";
}

TEST_F(MasterTimeouts, AFrameErrorEndsTheWaitAndAWaitingFrameStillGoesOut) {
  const FrameRecord next = Record({0x02}, 0x15, 0x05);
  ASSERT_EQ(port->sendFrame(next), 0);
  pass({0x10, 0x20, 0x05, 0x00, 0x04}); // checksum error: the awaited answer is given up
  after(1);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength));
  const auto e = events_();
  EXPECT_EQ(Count(e, Error(KVB_ERROR_FRAME_CHECKSUM)), 1u);
  EXPECT_EQ(Count(e, kFrameSent), 1u);
}

// A device whose written bytes take a millisecond each to leave it, as on a slow real line.
class SlowLine final : public sk::serial::SerialBackend {
public:
  explicit SlowLine(std::unique_ptr<SerialBackend> device) : mDevice(std::move(device)) {}
  int ApplySettings(const sk::serial::LineSettings &settings) override {
    return mDevice->ApplySettings(settings);
  }
  int SetNonBlockingReads() override { return mDevice->SetNonBlockingReads(); }
  sk::serial::ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes,
                              int settleBytes) override {
    return mDevice->Read(buffer, max, timeoutMs, wakeBytes, settleBytes);
  }
  void InterruptRead() override { mDevice->InterruptRead(); }
  int Write(const uint8_t *bytes, size_t count, size_t *written) override {
    return mDevice->Write(bytes, count, written);
  }
  int PurgeReceive() override { return mDevice->PurgeReceive(); }
  std::chrono::nanoseconds LineTimeOf(size_t count) const override {
    return std::chrono::milliseconds(static_cast<int64_t>(count));
  }

private:
  std::unique_ptr<SerialBackend> mDevice;
};

// A master port on a SlowLine, driven pass by pass with a manual clock.
struct SlowMaster {
  SlowMaster() { port.SetMaxReadWaitMs(0); }
  std::shared_ptr<sk::serial::MemoryPort> memory = std::make_shared<sk::serial::MemoryPort>();
  ManualClock clock;
  sk::test::QueueEventTarget events;
  ReadWriteThread port{events.Handle(), kMessage, "slow", KVB_BUS_MASTER,
                       kPortId,         false,    clock,  std::make_unique<SlowLine>(memory->Backend())};
};

// A write returns before its bytes have left the line; the answer's 30 ms count from the frame's
// last byte, as the slave can only answer after it.
TEST(AnswerTimeOut, CountsFromTheEndOfTheFrameOnTheLine) {
  SlowMaster slow;
  auto &[memory, clock, events, port] = slow;
  const FrameRecord request = Record({0x01, 0x02}, 0x14, 0x05);
  ASSERT_EQ(port.sendFrame(request), 0);
  ASSERT_EQ(memory->TakeWritten().size(), static_cast<size_t>(request.rawLength));
  // The sanitizer tree's clang cannot capture a structured binding by name.
  const auto timeOuts = [&queue = events] {
    size_t count = 0;
    while (auto m = queue.TryNext()) {
      count += m->wParam == KVB_EVENT_ERROR && (m->lParam >> 16) == KVB_ERROR_ANSWER_TIMEOUT ? 1 : 0;
    }
    return count;
  };
  clock.Advance(request.rawLength + 30);
  port.RunPass();
  EXPECT_EQ(timeOuts(), 0u) << "30 ms after the last byte left is still in time";
  clock.Advance(1);
  port.RunPass();
  EXPECT_EQ(timeOuts(), 1u);
}

// The time to an answer counts from the write: an answer that comes while the request is still on the
// line (as the clock sees it) never reports a negative time, which would wrap to 65535 and more.
TEST(AnswerTimeOut, TheTimeToAnAnswerCountsFromTheWrite) {
  SlowMaster slow;
  auto &[memory, clock, events, port] = slow;
  for (const int64_t after : {2, 40}) {
    SCOPED_TRACE(after);
    while (events.TryNext()) {
    }
    ASSERT_EQ(port.sendFrame(Record({0x01, 0x02}, 0x14, 0x05)), 0);
    (void)memory->TakeWritten();
    clock.Advance(after);
    const Bytes answer = LongFrame(0x14, 0x05, {0x07});
    memory->Feed(answer.data(), answer.size());
    port.RunPass();
    std::optional<uint32_t> elapsed;
    FrameRecord taken;
    while (auto m = events.TryNext()) {
      if (m->wParam == KVB_EVENT_FRAME_RECEIVED) {
        elapsed = m->lParam >> 16;
      }
    }
    ASSERT_TRUE(elapsed.has_value()) << "an answer within 30 ms of the frame's end is taken";
    EXPECT_EQ(*elapsed, static_cast<uint32_t>(after));
    ASSERT_TRUE(port.getLastDataFrame(taken));
  }
}

// A device whose reads find nothing while bytes already wait in it: bytes that came right after the
// port thread's read, before it looked at the time-out.
class BytesAfterTheRead final : public sk::serial::SerialBackend {
public:
  explicit BytesAfterTheRead(std::shared_ptr<sk::serial::MemoryPort> device)
      : mMemory(std::move(device)), mDevice(mMemory->Backend()) {}
  int ApplySettings(const sk::serial::LineSettings &settings) override {
    return mDevice->ApplySettings(settings);
  }
  int SetNonBlockingReads() override { return mDevice->SetNonBlockingReads(); }
  sk::serial::ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes,
                              int settleBytes) override {
    if (hidden) {
      return {};
    }
    return mDevice->Read(buffer, max, timeoutMs, wakeBytes, settleBytes);
  }
  void InterruptRead() override { mDevice->InterruptRead(); }
  int Write(const uint8_t *bytes, size_t count, size_t *written) override {
    return mDevice->Write(bytes, count, written);
  }
  int PurgeReceive() override { return mDevice->PurgeReceive(); }
  size_t BytesWaiting() const override { return mMemory->Waiting(); }
  std::chrono::nanoseconds LineTimeOf(size_t count) const override { return mDevice->LineTimeOf(count); }

  bool hidden = false;

private:
  std::shared_ptr<sk::serial::MemoryPort> mMemory;
  std::unique_ptr<SerialBackend> mDevice;
};

// A late answer begun right at the time-out is not purged and talked over by the frame waiting in the
// slot: the time-out waits for the next read, which finds the answer, and the frame goes out after it.
TEST(AnswerTimeOut, AnAnswerBegunAfterTheLastReadIsReadBeforeTheTimeOut) {
  auto memory = std::make_shared<sk::serial::MemoryPort>();
  auto device = std::make_unique<BytesAfterTheRead>(memory);
  BytesAfterTheRead &line = *device;
  ManualClock clock;
  sk::test::QueueEventTarget events;
  ReadWriteThread port{events.Handle(), kMessage, "late", KVB_BUS_MASTER,
                       kPortId,         false,    clock,  std::move(device)};
  port.SetMaxReadWaitMs(0);
  ASSERT_EQ(port.sendFrame(Record({0x01}, 0x14, 0x01)), 0);
  const FrameRecord next = Record({0x02}, 0x15, 0x01);
  ASSERT_EQ(port.sendFrame(next), 0);
  (void)memory->TakeWritten();
  const Bytes answer = LongFrame(0x14, 0x01, {0x01, 0x00, 0x33});
  memory->Feed(answer.data(), answer.size());
  line.hidden = true;
  clock.Advance(31);
  port.RunPass();
  EXPECT_TRUE(memory->TakeWritten().empty()) << "written over the answer";
  line.hidden = false;
  port.RunPass();
  std::vector<uint32_t> codes;
  while (auto m = events.TryNext()) {
    codes.push_back(m->wParam == KVB_EVENT_ERROR ? m->lParam >> 16 : m->wParam);
  }
  EXPECT_EQ(std::count(codes.begin(), codes.end(), KVB_ERROR_ANSWER_TIMEOUT), 0) << "the answer came";
  EXPECT_EQ(std::count(codes.begin(), codes.end(), KVB_EVENT_FRAME_RECEIVED), 1);
  FrameRecord taken;
  ASSERT_TRUE(port.getLastDataFrame(taken));
  EXPECT_EQ(memory->TakeWritten(), Bytes(next.raw, next.raw + next.rawLength));
}

// A reply corrupted on the line (a bad byte in its middle) ends the wait like a lost one: the caller
// gets 500 behind the frame error at once, so it asks again instead of waiting out its own time-out.
struct Corruption {
  const char *what;
  size_t at; // index into the reply; its byte is flipped
  uint16_t error;
};

void PrintTo(const Corruption &c, std::ostream *os) {
  *os << c.what;
}

const Bytes kReply = LongFrame(0x14, 0x05, {0x01, 0x00, '3', '7'});

const Corruption kCorruptions[] = {
    {"data byte", 7, KVB_ERROR_FRAME_CHECKSUM},
    {"stop byte", kReply.size() - 1, KVB_ERROR_FRAME_LENGTH},
    {"repeated start byte", 3, KVB_ERROR_FRAME_START},
};

Bytes Corrupted(const Corruption &c) {
  Bytes bytes = kReply;
  bytes[c.at] ^= 0x40;
  return bytes;
}

void ExpectOneLostReplyBehindTheFrameError(const std::vector<Event> &e, uint16_t error) {
  const auto frameError = std::find(e.begin(), e.end(), Error(error));
  const auto lost = std::find(e.begin(), e.end(), Error(KVB_ERROR_ANSWER_TIMEOUT));
  ASSERT_NE(frameError, e.end());
  ASSERT_NE(lost, e.end());
  EXPECT_LT(frameError, lost);
  EXPECT_EQ(Count(e, Error(KVB_ERROR_ANSWER_TIMEOUT)), 1u);
  EXPECT_EQ(Count(e, {KVB_EVENT_FRAME_RECEIVED, 0}), 0u);
}

class SlaveCorruptReply : public SlaveBus, public ::testing::WithParamInterface<Corruption> {};

TEST_P(SlaveCorruptReply, EndsTheWaitWithOne500AtOnce) {
  sendViaToken();
  events_();
  clock.Advance(3);
  pass(Corrupted(GetParam()));
  ExpectOneLostReplyBehindTheFrameError(events_(), GetParam().error);
  after(40);
  EXPECT_EQ(Count(events_(), Error(KVB_ERROR_ANSWER_TIMEOUT)), 0u) << "the wait ended once";
  EXPECT_FALSE(sendViaToken().empty()) << "the next request goes out at the next token";
}

INSTANTIATE_TEST_SUITE_P(Replies, SlaveCorruptReply, ::testing::ValuesIn(kCorruptions));

class MasterCorruptReply : public MasterTimeouts, public ::testing::WithParamInterface<Corruption> {};

TEST_P(MasterCorruptReply, EndsTheWaitWithOne500AtOnce) {
  clock.Advance(3);
  pass(Corrupted(GetParam()));
  ExpectOneLostReplyBehindTheFrameError(events_(), GetParam().error);
  const FrameRecord next = Record({0x03});
  EXPECT_EQ(port->sendFrame(next), 0);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength)) << "written at once, not parked";
}

INSTANTIATE_TEST_SUITE_P(Replies, MasterCorruptReply, ::testing::ValuesIn(kCorruptions));

// A frame error while nothing is awaited reports only itself.
TEST_F(SlaveBus, AFrameErrorWhileNoAnswerIsAwaitedIsNoLostReply) {
  pass(Corrupted(kCorruptions[0]));
  EXPECT_EQ(events_(), (std::vector<Event>{Error(KVB_ERROR_FRAME_CHECKSUM)}));
}

TEST_F(PortFixture, MasterWithLastSendAddressZeroTakesAnswersFromAnyAddress) {
  connect(KVB_BUS_MASTER);
  ASSERT_EQ(port->sendFrame(Record({0x01}, 0x14, 0x00)), 0);
  written();
  events_();
  pass(ShortFrame(0x20, 0x42));
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_FRAME_RECEIVED, 0}}));
}

TEST_F(MasterTimeouts, MisaddressedFrameIsDroppedAndTheWaitGoesOn) {
  pass(ShortFrame(0x20, 0x42));
  EXPECT_TRUE(events_().empty());
  pass(ShortFrame(0x20, 0x05));
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_FRAME_RECEIVED, 0}}));
}

TEST_F(PortFixture, TypeSevenFrameStoredWhileWaitingLeavesAtTheTimeOut) {
  connect(KVB_BUS_OFF);
  ASSERT_EQ(port->sendFrame(Record({0x01})), 0);
  written();
  const FrameRecord next = Record({0x02});
  ASSERT_EQ(port->sendFrame(next), 0);
  EXPECT_TRUE(writtenNow().empty());
  events_();
  after(31);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength)) << "no hand-over exists on this type";
  const auto e = events_();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], Error(KVB_ERROR_ANSWER_TIMEOUT));
  EXPECT_EQ(e[1], kFrameSent);
}

} // namespace
} // namespace kvb::test
