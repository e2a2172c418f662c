// Tab states nest like time switches: a fresh one starts as a window that has just opened, and when it
// ends the one before is current again with all it held.
#include <gtest/gtest.h>

#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

TEST(TsTabState, AFreshOneStartsAsANewWindowAndTheOneBeforeComesBackWhole) {
  TsTabState outer;
  outer.g_prgListOk = 1;
  outer.g_needtosave = 1;
  outer.g_selectedDay = 5;
  outer.cellEdit.edited = true;
  outer.SetShownFile("week.xml");
  SetPcClock([] { return PcClockTexts{"05-17-2013", "14:35:10"}; });
  {
    TsTabState inner;
    EXPECT_EQ(&TsTab(), &inner);
    EXPECT_EQ(TsTab().g_prgListOk, 0);
    EXPECT_EQ(TsTab().g_needtosave, 0);
    EXPECT_EQ(TsTab().g_selectedDay, 0);
    EXPECT_FALSE(TsTab().cellEdit.edited);
    EXPECT_EQ(TsTab().ShownFile(), "");
    EXPECT_NE(PcClockNow().date, "05-17-2013") << "the fresh one read the last one's clock";
  }
  EXPECT_EQ(&TsTab(), &outer);
  EXPECT_EQ(TsTab().g_prgListOk, 1);
  EXPECT_EQ(TsTab().g_selectedDay, 5);
  EXPECT_TRUE(TsTab().cellEdit.edited);
  EXPECT_EQ(TsTab().ShownFile(), "week.xml");
  EXPECT_EQ(PcClockNow().time, "14:35:10");
}

TEST(TsTabState, OpenTsTabStateMakesACurrentOneUntilItsLastOwnerLetsGo) {
  TsTabState &before = TsTab();
  auto tab = OpenTsTabState();
  EXPECT_EQ(&TsTab(), tab.get());
  auto owner = tab;
  tab.reset();
  EXPECT_EQ(&TsTab(), owner.get()) << "ended while still owned";
  owner.reset();
  EXPECT_EQ(&TsTab(), &before);
}

} // namespace
