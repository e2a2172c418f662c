// The window's start-up prepares the time-switch tab only when the tab is switched on.
#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <string>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "protocol/settings_file.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_startup.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/timeswitch_calendar/calendar_fixture.h"
#include "timeswitch/gui/month_calendar.h"

namespace {

struct Prepared {
  int maxDay = -1;
  int channelAColour = -1;
  std::string firstWeekday;
};

Prepared StartWindow(int timeSwitchTab) {
  // These are static so argc and argv outlive the window object that is given pointers to them.
  static int argc = 1;
  static char name[] = "test_timeswitch_calendar";
  static char *argv[] = {name, nullptr};
  ui::QtUserInterface window(argc, argv);
  // The window reads its panel file from the working directory, so the resource is copied there
  // before each start.
  std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                             std::filesystem::copy_options::overwrite_existing);
  WindowState run; // each start is a window run of its own
  const ui::UserInterfaceRun userInterface;
  // TsTabState is scoped to this call, so what the first start prepared cannot leak into the
  // second.
  const TsTabState tab; // each start prepares a tab of its own
  EnableTS(timeSwitchTab);
  Prepared seen;
  // A zero-delay single shot runs once RunWindowMode's event loop is going, after start-up. It
  // records what start-up prepared and then presses quit, so the loop returns 0.
  QTimer::singleShot(0, [&] {
    seen.maxDay = TsTab().g_maxDay;
    ui::GetCtrlAttribute(Win().timeswitch_handleG, g_channelCtrl[0], ui::ATTR_TEXT_BGCOLOR,
                         seen.channelAColour);
    ui::Value weekday;
    ui::GetTableCellVal(Win().timeswitch_handleG, TS_CALENDAR_TABLE, {2, 1}, weekday);
    seen.firstWeekday = ui::ValueAsText(weekday);
    HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
  });
  EXPECT_EQ(RunWindowMode({}), 0);
  return seen;
}

} // namespace

TEST(CalendarStartUp, AShownTimeSwitchTabIsPreparedAndAnOmittedOneIsNot) {
  const Prepared on = StartWindow(1);
  // The month shown depends on today's date, so only a lower bound of 28 days is checked.
  EXPECT_GE(on.maxDay, 28);
  EXPECT_EQ(on.channelAColour, g_channelColour[0]);
  EXPECT_EQ(on.firstWeekday.size(), 3u);

  const Prepared off = StartWindow(0);
  // With the tab switched off nothing is prepared: there is no day count, no channel colour and an
  // empty weekday cell.
  EXPECT_EQ(off.maxDay, 0);
  EXPECT_NE(off.channelAColour, g_channelColour[0]);
  EXPECT_EQ(off.firstWeekday, "");
}
