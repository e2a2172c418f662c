// The synchronisation window on a manual clock: when it runs out, and that finding the frames ends it.
#include <gtest/gtest.h>

#include "bus/src/sync_window.h"

namespace kvb {
namespace {

TEST(SyncWindow, RunsOutAfter300MsWithoutAFind) {
  ManualClock clock;
  SyncWindow window(clock);
  window.Open();
  ASSERT_EQ(window.EndsAtMs(), clock.NowMs() + 300);
  clock.Advance(299);
  EXPECT_FALSE(window.Expired());
  clock.Advance(1);
  EXPECT_TRUE(window.Expired());
}

TEST(SyncWindow, AFindEndsTheWindowUntilTheNextOpens) {
  ManualClock clock;
  SyncWindow window(clock);
  window.Open();
  window.MarkFound();
  clock.Advance(1000);
  EXPECT_TRUE(window.Found());
  EXPECT_FALSE(window.Expired());
  EXPECT_FALSE(window.EndsAtMs().has_value()) << "no wake-up for a window that is over";
  window.Open();
  EXPECT_FALSE(window.Found());
  EXPECT_EQ(window.EndsAtMs(), clock.NowMs() + 300);
}

TEST(SyncWindow, AWindowNeverOpenedHasRunOutButWakesNobody) {
  ManualClock clock;
  SyncWindow window(clock);
  EXPECT_TRUE(window.Expired());
  EXPECT_FALSE(window.EndsAtMs().has_value());
}

} // namespace
} // namespace kvb
