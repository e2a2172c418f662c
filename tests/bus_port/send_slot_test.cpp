// When the PC may send, as a table: the moment, what the port knows then and whether a frame waits,
// and the slot's verdict. The hand-over window counts from the token's first byte on a manual clock.
#include <gtest/gtest.h>

#include "bus/src/send_slot.h"

namespace kvb {
namespace {

struct SlotCase {
  const char *name;
  SendMoment moment;
  bool frameWaits;
  SendSituation situation;
  int64_t tokenAgeUs; // at Token: how long ago the token's first byte came
  SendVerdict verdict;
};

SendSituation BehindOtherBytes(SendSituation situation) {
  situation.tokenBehindOtherBytes = true;
  return situation;
}

SendSituation On(BusType type, bool answerAwaited = false, int unreadAnswers = 0,
                 bool bytesBehindToken = false) {
  SendSituation situation;
  situation.busType = type;
  situation.answerAwaited = answerAwaited;
  situation.unreadAnswers = unreadAnswers;
  situation.bytesBehindToken = bytesBehindToken;
  return situation;
}

using enum SendMoment;
constexpr SendVerdict kSend = SendVerdict::Send;
constexpr SendVerdict kHold = SendVerdict::Hold;

const SlotCase kCases[] = {
    // A frame handed in goes out at once only on an idle master bus.
    {"HandedOnAnIdleMasterBus", Handed, false, On(BusType::Master), 0, kSend},
    {"HandedOnAMasterBusWithParity", Handed, false, On(BusType::Master9600E), 0, kSend},
    {"HandedWhileTheSlotIsOccupied", Handed, true, On(BusType::Master), 0, SendVerdict::Refuse},
    {"HandedOnASlaveBus", Handed, false, On(BusType::Slave), 0, kHold},
    {"HandedOnADesBus", Handed, false, On(BusType::DesB19200), 0, kHold},
    {"HandedWhileAnAnswerIsAwaited", Handed, false, On(BusType::Master, true), 0, kHold},
    {"HandedWithAnAnswerUnread", Handed, false, On(BusType::Master, false, 1), 0, kHold},
    {"HandedWhileDetectionListens", Handed, false, On(BusType::Phase2), 0, kHold},
    {"HandedWhileDetectionListensAfterATimeOut", Handed, false, On(BusType::Phase1, true), 0, kHold},
    {"HandedOnASlaveBusWhileTheSlotIsOccupied", Handed, true, On(BusType::Slave), 0, SendVerdict::Refuse},

    // The token hands the bus over for 5 ms from its first byte, and only when it is the PC's.
    {"TokenAtOnce", Token, true, On(BusType::Slave), 0, kSend},
    {"TokenOnADesBus", Token, true, On(BusType::DesA9600), 2000, kSend},
    {"TokenAtTheWindowsEnd", Token, true, On(BusType::Slave), 4750, kSend},
    {"TokenInTheWakeUpAllowance", Token, true, On(BusType::Slave), 4900, kHold},
    {"TokenJustPastTheWindow", Token, true, On(BusType::Slave), 5100, kHold},
    {"TokenSixMsOld", Token, true, On(BusType::Slave), 6000, kHold},
    {"TokenBehindOtherBytesInItsRead", Token, true, BehindOtherBytes(On(BusType::Slave)), 0, kHold},
    {"TokenWithBytesBehindIt", Token, true, On(BusType::Slave, false, 0, true), 0, kHold},
    {"TokenWithOneAnswerUnread", Token, true, On(BusType::Slave, false, 1), 0, kSend},
    {"TokenWithBothAnswerSlotsFull", Token, true, On(BusType::Slave, false, 2), 0, kHold},
    {"TokenWhileAnAnswerIsAwaited", Token, true, On(BusType::Slave, true), 0, kHold},
    {"TokenWithNothingQueued", Token, false, On(BusType::Slave), 0, kHold},
    {"TokenHeardAsBusMaster", Token, true, On(BusType::Master), 0, kHold},
    {"TokenWhileDetectionListens", Token, true, On(BusType::Phase1, true), 0, kHold},

    // A fetched answer frees a master bus for the frame that waited for it.
    {"AnswerFetchedOnAMasterBus", AnswerFetched, true, On(BusType::Master), 0, kSend},
    {"AnswerFetchedWithAnotherStillUnread", AnswerFetched, true, On(BusType::Master, false, 1), 0, kSend},
    {"AnswerFetchedOnASlaveBus", AnswerFetched, true, On(BusType::Slave), 0, kHold},
    {"AnswerFetchedWithNothingQueued", AnswerFetched, false, On(BusType::Master), 0, kHold},

    // A lost answer frees a master bus; on a slave bus the frame waits for the next token.
    {"AnswerTimedOutOnAMasterBus", AnswerTimedOut, true, On(BusType::Master, true), 0, kSend},
    {"AnswerTimedOutOnASlaveBus", AnswerTimedOut, true, On(BusType::Slave, true), 0, kHold},
    {"AnswerTimedOutWithNothingQueued", AnswerTimedOut, false, On(BusType::Master, true), 0, kHold},

    // A frame left in the slot of a quiet master bus goes out; nowhere else.
    {"IdleMasterBus", Idle, true, On(BusType::Master19200E), 0, kSend},
    {"IdleMasterBusWithAnAnswerUnread", Idle, true, On(BusType::Master, false, 1), 0, kHold},
    {"IdleMasterBusWhileAnAnswerIsAwaited", Idle, true, On(BusType::Master, true), 0, kHold},
    {"IdleSlaveBus", Idle, true, On(BusType::Slave), 0, kHold},
    {"IdleWhileDetectionListens", Idle, true, On(BusType::Phase3), 0, kHold},
    {"IdleWithNothingQueued", Idle, false, On(BusType::Master), 0, kHold},

    // Detection deciding for bus master frees the frame that waited through it.
    {"BecameMaster", BecameMaster, true, On(BusType::Master), 0, kSend},
    {"BecameMasterWithNothingQueued", BecameMaster, false, On(BusType::Master), 0, kHold},
};

class SendSlotTable : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SendSlotTable, SendsOnlyWhenTheBusIsThePcs) {
  const SlotCase &c = GetParam();
  ManualClock clock;
  SendSlot slot(clock);
  if (c.frameWaits) {
    FrameRecord frame;
    frame.BuildShort(0x14, 0x05);
    slot.Store(frame);
  }
  SendSituation situation = c.situation;
  situation.tokenStartUs = clock.NowUs();
  clock.AdvanceUs(c.tokenAgeUs);
  EXPECT_EQ(slot.Decide(c.moment, situation).verdict, c.verdict);
  EXPECT_EQ(slot.HasFrame(), c.frameWaits) << "deciding neither fills nor empties the slot";
}

INSTANTIATE_TEST_SUITE_P(Moments, SendSlotTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A token whose first byte was never stamped is no hand-over (the window cannot be known).
TEST(SendSlot, ATokenWithoutAStartIsLate) {
  ManualClock clock;
  SendSlot slot(clock);
  FrameRecord frame;
  frame.BuildShort(0x14, 0x05);
  slot.Store(frame);
  SendSituation situation;
  situation.busType = BusType::Slave;
  situation.tokenStartUs = TimeStamp::kNever;
  EXPECT_EQ(slot.Decide(SendMoment::Token, situation).verdict, SendVerdict::Hold);
}

} // namespace
} // namespace kvb
