// The serial-number and password fields in the running window against kvb-sim's controller, with the
// timer polling all the while: the field is edited under the bus lock, written without blocking the
// window, and the controller's answers reach the window through the real bus library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_events.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/serial_number_entry.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/e2e_window/window_over_sim.h"

namespace {

using namespace windowsim;

constexpr int kPasswordField = 13;
constexpr int kLevelDisplay = 34;
constexpr int kSerialField = 37;

void FieldEvent(int control, int event) {
  ui::DispatchCtrlEvent(Win().handle, control, event, 0, 0);
}

int ShownLevel() {
  int level = 0;
  ui::GetCtrlVal(Win().handle, kLevelDisplay, level);
  return level;
}

TEST_F(WindowOverSim, SerialNumberAndPasswordAreSetWhileTheTimerPolls) {
  bool connected = false, serialShown = false, written = false, readBack = false;
  bool passwordDone = false, levelShown = false, lockHeldAfterwards = true;
  EXPECT_EQ(RunWindow([&] {
              connected = Connect();
              if (!connected) {
                return;
              }
              serialShown = WaitUntil([] { return Win().ulSerNumG == 20240815u; });
              // A generous reply time-out: a loaded machine must not turn a slow answer into a failure.
              Settings().slParaTimeoutG = 10000;
              SetEventTimeout(10000);

              // A commit while another exchange waits for its replies is turned down and the field shows
              // the old number again; the user then types it once more, and so does this test.
              for (int attempt = 0; attempt < 5 && !written; ++attempt) {
                WaitUntil([] { return Main().ctr_comm == 0 && getWinEvent() == WINEVENT_NONE; }, 10s);
                FieldEvent(kSerialField, ui::EVENT_GOT_FOCUS);
                ui::SetCtrlVal(Win().handle, kSerialField, 87654321u);
                FieldEvent(kSerialField, ui::EVENT_COMMIT);
                written = WaitUntil(
                    [] { return Win().ulSerNumG == 87654321u && getWinEvent() == WINEVENT_NONE; }, 10s);
                FieldEvent(kSerialField, ui::EVENT_LOST_FOCUS);
              }
              lockHeldAfterwards = SerialNumberHoldsBusLock();

              // Forgotten here, the number comes back from the controller with the timer's next read.
              ui::SetCtrlVal(Win().handle, kSerialField, 0u);
              Win().ulSerNumG = 0;
              readBack = WaitUntil([] { return Win().ulSerNumG == 87654321u; });

              ui::SetCtrlVal(Win().handle, kPasswordField, std::string("3333"));
              FieldEvent(kPasswordField, ui::EVENT_COMMIT);
              passwordDone = WaitUntil([] {
                std::string text;
                ui::GetCtrlVal(Win().handle, kPasswordField, text);
                return Main().ctr_comm == 0 && getWinEvent() == WINEVENT_NONE && text.empty();
              });
              levelShown = WaitUntil([] { return ShownLevel() == 3; });
            }),
            0);

  ASSERT_TRUE(connected) << "the controller never answered";
  EXPECT_TRUE(serialShown);
  EXPECT_TRUE(written);
  EXPECT_FALSE(lockHeldAfterwards);
  EXPECT_TRUE(readBack) << "the controller holds the new serial number";
  EXPECT_TRUE(passwordDone);
  EXPECT_TRUE(levelShown) << "the poll shows the level the password opened";
  EXPECT_EQ(MessagesBesideALateConnect(), std::vector<std::string>{});
}

} // namespace
