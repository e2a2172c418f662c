// Links nest: a fresh one hides what the one before was told, and when it ends the one before is
// current again with all it held.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/ctr_link.h"
#include "protocol/reply_dispatcher.h"

namespace {

void ReplyVersion(const char *version) {
  HandleDataFrame(0x02, static_cast<int32_t>(std::strlen(version)),
                  reinterpret_cast<const uint8_t *>(version));
}

TEST(CtrLink, AFreshLinkStartsEmptyAndTheOneBeforeComesBackWhole) {
  CtrLink outer;
  ReplyVersion("KD8 V2.01");
  outer.Data().SetWriteIndex(7);
  {
    CtrLink inner;
    EXPECT_EQ(&Link(), &inner);
    EXPECT_STREQ(Link().Data().info_version_ctr, "") << "the fresh link saw the last one's controller";
    EXPECT_EQ(Link().Data().GetWriteIndex(), 0);
    ReplyVersion("KD9M1");
    EXPECT_STREQ(inner.Data().info_version_ctr, "KD9M1");
  }
  EXPECT_EQ(&Link(), &outer);
  EXPECT_STREQ(Link().Data().info_version_ctr, "KD8 V2.01");
  EXPECT_EQ(Link().Data().GetWriteIndex(), 7);
}

TEST(CtrLink, OpenCtrLinkMakesACurrentLinkUntilItsLastOwnerLetsGo) {
  CtrLink &before = Link();
  auto link = OpenCtrLink();
  EXPECT_EQ(&Link(), link.get());
  auto owner = link;
  link.reset();
  EXPECT_EQ(&Link(), owner.get()) << "ended while still owned";
  owner.reset();
  EXPECT_EQ(&Link(), &before);
}

} // namespace
