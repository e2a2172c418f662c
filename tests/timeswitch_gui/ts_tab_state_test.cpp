// A fresh tab state starts as a window that has just opened, with the system's clock, and what the tab
// changes in the current one never reaches another.
#include <gtest/gtest.h>

#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

TEST(TsTabState, AFreshOneStartsAsANewWindowAndTheOneBeforeKeepsItsOwn) {
  TsTabState outer;
  outer.g_prgListOk = 1;
  outer.g_needtosave = 1;
  outer.g_selectedDay = 5;
  outer.cellEdit.edited = true;
  outer.SetShownFile("week.xml");
  SetPcClock([] { return PcClockTexts{"05-17-2013", "14:35:10"}; });
  {
    TsTabState inner;
    EXPECT_EQ(TsTab().g_prgListOk, 0);
    EXPECT_EQ(TsTab().g_needtosave, 0);
    EXPECT_EQ(TsTab().g_selectedDay, 0);
    EXPECT_FALSE(TsTab().cellEdit.edited);
    EXPECT_EQ(TsTab().ShownFile(), "");
    EXPECT_NE(PcClockNow().date, "05-17-2013") << "the fresh one read the last one's clock";
  }
  EXPECT_EQ(TsTab().g_prgListOk, 1);
  EXPECT_EQ(TsTab().g_selectedDay, 5);
  EXPECT_TRUE(TsTab().cellEdit.edited);
  EXPECT_EQ(TsTab().ShownFile(), "week.xml");
  EXPECT_EQ(PcClockNow().time, "14:35:10");
}

} // namespace
