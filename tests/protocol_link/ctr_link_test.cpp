// What a link keeps is its own: a fresh one starts without what the one before was told, and what the
// program hands the current link never reaches another.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/ctr_link.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"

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

} // namespace
