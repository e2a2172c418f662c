/*
 * Checks when a port on a synchronised slave bus hands a queued frame out on a received token, and
 * which answers it keeps afterwards. Each HandOver case builds one situation on SlaveBus, queues a
 * frame unless none is wanted, and feeds a token or token bytes. It then expects either the
 * written frame with a sent and a free-to-send event, or no output and a queue that still refuses
 * a second frame. AddressRule and the two plain tests cover the answer side: which addresses are
 * stored, how two unread answers block the next token, and when an ACK counts.
 */
#include <algorithm>

#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

// Each value is the condition at the moment a token arrives; in the table only Idle and
// ThreeMsLate let the frame out.
enum class Situation {
  Idle,            // a frame queued, the token alone in its read
  ByteBehindToken, // the token followed by the first byte of another frame in the same read
  AnswerAwaited,   // the previous frame's answer has not come
  SlotsFull,       // two answers unread
  NothingQueued,   // no frame waits
  ThreeMsLate,     // the token's first byte came 3 ms before its last
  SixMsLate,       // ... 6 ms before
  WriteFails,      // the line takes no byte when the token arrives
};

struct HandOverCase {
  const char *name;
  Situation situation;
  bool sent;
};

class HandOver : public SlaveBus, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOver, QueuedFrameGoesOutOnlyWhenTheBusAllows) {
  const HandOverCase &c = GetParam();
  switch (c.situation) {
  case Situation::AnswerAwaited:
    sendViaToken();
    break;
  case Situation::SlotsFull:
    sendViaToken();
    pass(ShortFrame(0x21, 0x05));
    sendViaToken();
    pass(ShortFrame(0x22, 0x05));
    break;
  default:
    break;
  }
  events_();
  const FrameRecord frame = Record({0x31, 0x32}, 0x14, 0x05);
  if (c.situation != Situation::NothingQueued) {
    ASSERT_EQ(port->sendFrame(frame), 0);
  }
  switch (c.situation) {
  case Situation::ByteBehindToken: {
    Bytes bytes = kToken;
    bytes.push_back(0x10);
    pass(bytes);
    break;
  }
  case Situation::ThreeMsLate:
  case Situation::SixMsLate:
    pass({0x10, 0x00});
    // The token is split over two passes with the clock moved between them, so 3 or 6 ms lie
    // between its first and last byte; 3 ms still counts as a token, 6 ms does not.
    clock.Advance(c.situation == Situation::ThreeMsLate ? 3 : 6);
    pass({0x30, 0x30, 0x04});
    break;
  case Situation::WriteFails:
    // The line takes no byte while it still delivers: a hung-up line would be a lost port instead.
    ASSERT_EQ(pty.StopSlaveOutput(true), 0);
    pass(kToken);
    break;
  default:
    pass(kToken);
    break;
  }
  // A sent frame gives exactly two events, the sent event and then free-to-send; only the code of
  // the second is checked, not its count.
  if (c.sent) {
    EXPECT_EQ(written(), Bytes(frame.raw, frame.raw + frame.rawLength));
    const auto e = events_();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], kFrameSent);
    EXPECT_EQ(e[1].code, static_cast<uint32_t>(KVB_EVENT_FREE_TO_SEND));
  } else {
    EXPECT_TRUE(writtenNow().empty());
    EXPECT_TRUE(events_().empty());
    // The frame from the first sendFrame still waits, so a second call is refused with
    // KVB_ERR_QUEUE_FULL.
    if (c.situation != Situation::NothingQueued) {
      EXPECT_EQ(port->sendFrame(frame), KVB_ERR_QUEUE_FULL) << "the frame still waits for a token";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HandOver,
                         ::testing::Values(HandOverCase{"Idle", Situation::Idle, true},
                                           HandOverCase{"ByteBehindToken", Situation::ByteBehindToken, false},
                                           HandOverCase{"AnswerAwaited", Situation::AnswerAwaited, false},
                                           HandOverCase{"SlotsFull", Situation::SlotsFull, false},
                                           HandOverCase{"NothingQueued", Situation::NothingQueued, false},
                                           HandOverCase{"ThreeMsLate", Situation::ThreeMsLate, true},
                                           HandOverCase{"SixMsLate", Situation::SixMsLate, false},
                                           HandOverCase{"WriteFails", Situation::WriteFails, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct AddressCase {
  uint8_t answerAddr;
  bool stored;
};

class AddressRule : public SlaveBus, public ::testing::WithParamInterface<AddressCase> {};

// The answer comes 12 ms after the send and the received event carries that 12; 0x05 (the sent
// address), 0x01 and 0x30 are stored, 0x07 gives no event.
TEST_P(AddressRule, AnswersMustCarryTheSentAddressOr01Or30) {
  sendViaToken(0x05);
  events_();
  clock.Advance(12);
  pass(LongFrame(0x20, GetParam().answerAddr, {0x01}));
  if (GetParam().stored) {
    EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_FRAME_RECEIVED, 12}}));
  } else {
    EXPECT_TRUE(events_().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressRule,
                         ::testing::Values(AddressCase{0x05, true}, AddressCase{0x01, true},
                                           AddressCase{0x30, true}, AddressCase{0x07, false}));

// After two stored answers a token leaves the queued frame waiting.
TEST_F(SlaveBus, TwoAnswersFillBothSlotsAndTheNextTokenIsNotUsed) {
  sendViaToken();
  pass(ShortFrame(0x21, 0x05));
  sendViaToken();
  pass(ShortFrame(0x22, 0x05));
  const auto e = events_();
  EXPECT_EQ(std::count(e.begin(), e.end(), Event{KVB_EVENT_FRAME_RECEIVED, 0}), 2);
  ASSERT_EQ(port->sendFrame(Record({0x03})), 0);
  pass(kToken);
  EXPECT_TRUE(writtenNow().empty());
  FrameRecord r;
  ASSERT_TRUE(port->getLastDataFrame(r));
  // Reading one answer with getLastDataFrame frees a slot, so this token lets the frame out.
  pass(kToken); // one slot free again
  EXPECT_FALSE(written().empty());
}

// An ACK with no answer awaited is dropped without an event; after a send it is stored as a
// received frame of kind Ack.
TEST_F(SlaveBus, AckIsAnAnswerOnlyWhileOneIsAwaited) {
  pass({0x06});
  EXPECT_TRUE(events_().empty());
  sendViaToken();
  events_();
  pass({0x06});
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_FRAME_RECEIVED, 0}}));
  FrameRecord r;
  ASSERT_TRUE(port->getLastDataFrame(r));
  EXPECT_EQ(r.kind, FrameKind::Ack);
}

} // namespace
} // namespace kvb::test
