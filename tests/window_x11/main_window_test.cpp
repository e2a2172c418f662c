// The main window on a real display takes the user's clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <filesystem>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

// Both ShowTab results and the screenshot path are taken inside RunWindow and checked after it
// returns 0.
TEST_F(RealWindow, TabsFollowClicks) {
  bool door = false, back = false;
  std::string shot;
  EXPECT_EQ(RunWindow([&] {
              door = ShowTab(Win().doorcontrol_handleG);
              shot = Screenshot("door_control");
              back = ShowTab(Win().adjustor_handleG);
            }),
            0);
  EXPECT_TRUE(door);
  EXPECT_TRUE(back);
  // Confirms that Screenshot really wrote a file at the path it returned.
  EXPECT_TRUE(std::filesystem::exists(shot));
}

} // namespace
