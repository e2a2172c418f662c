#include <gtest/gtest.h>

#include "bus/src/clock.h"

namespace kvb {
namespace {

TEST(TimeStamp, NeverSetCountsAsLongAgoAndStampsAreMonotonic) {
  ManualClock clock(5'000);
  TimeStamp stamp;
  EXPECT_GT(stamp.msSince(clock), 500) << "an unset stamp must pass every limit";
  stamp.Stamp(clock);
  clock.Advance(31);
  EXPECT_EQ(stamp.msSince(clock), 31);
  stamp.Reset();
  EXPECT_FALSE(stamp.IsSet());
}

TEST(TimeStamp, NoWrapAfterLongRuns) {
  // Monotonic milliseconds in 64 bits: a stamp 30 days old still reads as 30 days.
  ManualClock clock(1);
  TimeStamp stamp;
  stamp.Stamp(clock);
  clock.Advance(30LL * 24 * 3600 * 1000);
  EXPECT_EQ(stamp.msSince(clock), 30LL * 24 * 3600 * 1000);
}

} // namespace
} // namespace kvb
