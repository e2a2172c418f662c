/*
 * KVB_getDLLVersion copies "02.01.03" into the buffer and returns 8 only when those eight
 * characters and the terminator fit, so 9 bytes is the edge. Otherwise it returns -31 and leaves
 * the buffer as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kvb_vov2.h"

namespace {

struct VersionCase {
  int bufLen;
  int expected;
};

class DllVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DllVersion, CopiesOnlyWhenTextAndTerminatorFit) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  const VersionCase c = GetParam();
  EXPECT_EQ(KVB_getDLLVersion(buf, c.bufLen), c.expected);
  if (c.expected > 0) {
    EXPECT_STREQ(buf, "02.01.03");
  } else {
    EXPECT_EQ(buf[0], 'x') << "a refused copy must leave the buffer untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(BufferEdges, DllVersion,
                         ::testing::Values(VersionCase{-1, -31}, VersionCase{0, -31}, VersionCase{8, -31},
                                           VersionCase{9, 8}, VersionCase{16, 8}));

} // namespace
