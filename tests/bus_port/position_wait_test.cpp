// How long the position telegram after a PD or DES request is awaited, on a manual clock.
#include <gtest/gtest.h>

#include <string>

#include "bus/src/position_wait.h"

namespace kvb {
namespace {

// One row of the table: the awaited position state, whether bytes are held, how long after the
// request the check runs, and whether the wait is then expected to be overdue.
struct WaitCase {
  const char *name;
  int32_t state;
  bool bytesHeld;
  int64_t elapsedMs;
  bool overdue;
};

// The rows put the limit at 5 ms after a PD request and 4 ms after a DES request (DESA or DESB),
// each 1 ms longer while bytes are held. A wait is overdue exactly at its limit: PdWithin5Ms at 4
// ms expects false, PdAt5Ms expects true.
const WaitCase kCases[] = {
    {"PdWithin5Ms", kPositionPd, false, 4, false},
    {"PdAt5Ms", kPositionPd, false, 5, true},
    {"PdHeldBytesAt5Ms", kPositionPd, true, 5, false},
    {"PdHeldBytesAt6Ms", kPositionPd, true, 6, true},
    {"DesaWithin4Ms", kPositionDesa, false, 3, false},
    {"DesaAt4Ms", kPositionDesa, false, 4, true},
    {"DesbHeldBytesAt4Ms", kPositionDesb, true, 4, false},
    {"DesbHeldBytesAt5Ms", kPositionDesb, true, 5, true},
    {"NothingAwaitedIsNeverOverdue", kPositionNone, false, 1000, false},
};

class PositionWaitTable : public ::testing::TestWithParam<WaitCase> {};

TEST_P(PositionWaitTable, EndsAfterItsLimitFromTheRequest) {
  const WaitCase &c = GetParam();
  ManualClock clock;
  PositionWait wait(clock);
  wait.Await(c.state, clock.NowMs());
  const int64_t requestMs = clock.NowMs();
  clock.Advance(c.elapsedMs);
  EXPECT_EQ(wait.Overdue(c.bytesHeld), c.overdue);
  EXPECT_EQ(wait.State(), c.state) << "only the port gives a wait up";
  const auto end = wait.EndsAtMs(c.bytesHeld);
  // An end time exists only while a position is awaited; with kPositionNone there is none, which
  // is why that row stays not overdue even after 1000 ms.
  ASSERT_EQ(end.has_value(), c.state != kPositionNone);
  if (end) {
    // An end at or before the current time must agree with Overdue, so the port can sleep until
    // this time and find the wait ended when it wakes.
    EXPECT_EQ(*end <= clock.NowMs(), c.overdue) << "the port's next wake-up is the wait's end";
    EXPECT_GT(*end, requestMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, PositionWaitTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PositionWait, CountsFromTheRequestsArrivalNotFromWhenItWasSeen) {
  ManualClock clock;
  PositionWait wait(clock);
  const int64_t arrived = clock.NowMs();
  clock.Advance(3); // the port thread took the request 3 ms after the line brought it
  // Await gets the arrival stamp, not the clock, so the 3 ms the port thread lost already count
  // toward the 5 ms.
  wait.Await(kPositionPd, arrived);
  clock.Advance(1);
  EXPECT_FALSE(wait.Overdue(false));
  clock.Advance(1);
  EXPECT_TRUE(wait.Overdue(false)) << "5 ms after the request came";
  // The PD limit counted from the arrival, 0 + 5, not from the Await call 3 ms later.
  EXPECT_EQ(wait.EndsAtMs(false), arrived + 5);
}

TEST(PositionWait, ANewRequestRestartsTheWaitAndClearEndsIt) {
  ManualClock clock;
  PositionWait wait(clock);
  wait.Await(kPositionPd, clock.NowMs());
  clock.Advance(4);
  // The DESA request replaces the PD wait: 7 ms have passed since the first request, but only 3
  // since this one, which is below the 4 ms DES limit.
  wait.Await(kPositionDesa, clock.NowMs());
  clock.Advance(3);
  EXPECT_FALSE(wait.Overdue(false)) << "4 ms from the second request";
  wait.Clear();
  EXPECT_FALSE(wait.Awaiting());
  EXPECT_EQ(wait.State(), kPositionNone);
  EXPECT_FALSE(wait.EndsAtMs(false).has_value());
}

} // namespace
} // namespace kvb
