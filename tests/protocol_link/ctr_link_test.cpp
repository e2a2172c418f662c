// What a link keeps is its own: a fresh one starts without what the one before was told, and what the
// program hands the current link never reaches another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/link_pace.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"
#include "tests/fakes/link_harness.h"

namespace {

void ReplyVersion(const char *version) {
  HandleDataFrame(0x02, static_cast<int32_t>(std::strlen(version)),
                  reinterpret_cast<const uint8_t *>(version));
}

TEST(CtrLink, AFreshLinkHasItsOwnControllerData) {
  CtrLink outer;
  ReplyVersion("KD8 V2.01");
  outer.Data().SetWriteIndex(7);
  {
    CtrLink inner;
    EXPECT_STREQ(Link().Data().info_version_ctr, "") << "the fresh link saw the last one's controller";
    EXPECT_EQ(Link().Data().GetWriteIndex(), 0);
    ReplyVersion("KD9M1");
    EXPECT_STREQ(inner.Data().info_version_ctr, "KD9M1");
  }
  EXPECT_STREQ(Link().Data().info_version_ctr, "KD8 V2.01") << "the inner link's reply reached this one";
  EXPECT_EQ(Link().Data().GetWriteIndex(), 7);
}

// The send slot and the replies kept beside the controller's data are the link's too: a request parked
// on one link must never go out on the next, nor a slot armed there catch the next link's reply.
TEST(CtrLink, AFreshLinkHasItsOwnSendSlotAndReplySlots) {
  CtrLink outer;
  SendShortFrame(0x01);
  ArmParaReplySlot();
  const uint8_t reply[] = {0x27, 0x09, '7', 0};
  {
    CtrLink inner;
    EXPECT_EQ(GetSendSlotState(), SendSlotState::Idle) << "the last link's parked frame came along";
    HandleDataFrame(0x14, sizeof reply, reply);
    EXPECT_EQ(GetLastParaReply().entry.id, 0x0927);
    EXPECT_FALSE(TakeParaReplySlot()) << "the last link's armed slot caught this one's reply";
  }
  EXPECT_EQ(GetSendSlotState(), SendSlotState::FrameParked);
  EXPECT_EQ(GetLastParaReply().entry.id, 0) << "the inner link's reply reached this one";
  HandleDataFrame(0x14, sizeof reply, reply);
  const auto caught = TakeParaReplySlot();
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught->id, 0x0927);
}

// The response events with their reply time-out and count of answers, the clock, what the line showed
// of its pace and which display requests the controller takes are the link's: a fresh link, as each
// test and each run gets, inherits none of them, and the one before keeps its own.
TEST(CtrLink, AFreshLinkHasItsOwnEventsClockPaceAndDisplayRequests) {
  CtrLink outer;
  fake::ManualClock clock;
  SetProtocolClock(&clock);
  SetEventTimeout(50);
  NoteLateAnswer(300);
  SetBusPrtlState(-1, 1);
  FireEvent(EV_ACK);
  {
    CtrLink inner;
    EXPECT_FALSE(ProtocolClock().IsManual()) << "the last link's clock came along";
    EXPECT_EQ(GetEventTimeout(), 1000);
    EXPECT_FALSE(LinkIsSlow());
    EXPECT_EQ(GetBusPrtlState(PRTL_LCD), 0);
    EXPECT_EQ(AnswersSoFar(), 0u);
    EXPECT_EQ(WaitForReplyWithin(0).end, WaitEnd::Timeout) << "the last link's answer ended this wait";
    SetEventTimeout(70);
    FireEvent(EV_PARA);
  }
  EXPECT_EQ(&ProtocolClock(), &clock);
  EXPECT_EQ(GetEventTimeout(), 50);
  EXPECT_EQ(LostReplyWaitMs(1000), 600) << "twice the late answer's 300 ms";
  EXPECT_EQ(GetBusPrtlState(PRTL_SSD), 1);
  EXPECT_EQ(AnswersSoFar(), 1u);
  const WaitResult first = WaitForReply();
  EXPECT_EQ(first.event, EV_ACK);
  EXPECT_EQ(WaitForReplyWithin(0).end, WaitEnd::Timeout) << "the inner link's answer reached this one";
}

// Two tables over no library that each count the frames sent through them.
std::atomic<int> gFramesThroughFirst{0};
std::atomic<int> gFramesThroughSecond{0};
template <std::atomic<int> &Count>
int CountFrame(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *) {
  ++Count;
  return 0;
}
BusApi CountingTable(int (*sendFrame)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *)) {
  BusApi table = NoBusApi();
  table.sendFrame = sendFrame;
  return table;
}

// The table of the bus library's exports is the link's: a request goes out through the current link's
// table, never the one before's, and a link given none fails each call with an error instead of calling
// through nothing.
TEST(CtrLink, ARequestGoesOutThroughItsOwnLinksTable) {
  gFramesThroughFirst = 0;
  gFramesThroughSecond = 0;
  static const BusApi first = CountingTable(&CountFrame<gFramesThroughFirst>);
  static const BusApi second = CountingTable(&CountFrame<gFramesThroughSecond>);
  CtrLink outer;
  EXPECT_EQ(Bus().getBusType(0), KVB_ERR_PORT_NOT_OPEN) << "a link given no table";
  EXPECT_EQ(Bus().sendFrame(0, KVB_FRAME_SHORT, 0x01, 1, 0, nullptr), KVB_ERR_PORT_NOT_OPEN);
  outer.SetBus(&first);
  {
    CtrLink inner;
    EXPECT_EQ(&Bus(), &NoBusApi()) << "the last link's table came along";
    FreeToSend();
    SendShortFrame(0x01);
    EXPECT_EQ(gFramesThroughFirst, 0) << "the request went out on the last link's line";
    EXPECT_EQ(WaitForReplyWithin(0).end, WaitEnd::SendRefused) << "a request through no table";
    inner.SetBus(&second);
    SendShortFrame(0x01);
    EXPECT_EQ(gFramesThroughSecond, 1);
  }
  EXPECT_EQ(&Bus(), &first);
  FreeToSend();
  SendShortFrame(0x01);
  EXPECT_EQ(gFramesThroughFirst, 1);
  EXPECT_EQ(gFramesThroughSecond, 1) << "the inner link's table outlived it";
}

} // namespace
