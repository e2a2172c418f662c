// The window before any port is connected, on a real display: every tab starts dimmed as its rules give
// for "no controller, nothing held", so a click on Read leaves nothing queued, and Quit ends the
// program.
#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kQuit = 5;
constexpr int kRead = 4;

bool Usable(int panel, int control) {
  QWidget *widget = ControlWidgetOf(panel, control);
  return widget != nullptr && widget->isEnabled();
}

bool TimerDiscarded() {
  double enabled = 0;
  return ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, &enabled) != ui::ASYNC_OK;
}

struct Dimmed {
  const char *name;
  const std::atomic<int> *panel;
  int control;
};

TEST_F(RealWindow, ReadWithNoPortThenQuitEndsTheProgram) {
  // What needs a controller or a held set starts dimmed; the stray click must not reach a callback.
  const std::vector<Dimmed> dimmed = {
      {"Read from controller", &Win().adjustor_handleG, kRead},
      {"Write to controller", &Win().adjustor_handleG, 2},
      {"Factory default", &Win().adjustor_handleG, 31},
      {"Save file", &Win().adjustor_handleG, 5},
      {"Report", &Win().adjustor_handleG, 8},
      {"Print", &Win().adjustor_handleG, 9},
      {"Add id", &Win().adjustor_handleG, 28},
      {"Remove id", &Win().adjustor_handleG, 29},
      {"Editor field", &Win().adjustor_handleG, 11},
      {"Door button Open", &Win().doorcontrol_handleG, 3},
      {"All switches off", &Win().doorcontrol_handleG, 6},
      {"Time-switch read", &Win().timeswitch_handleG, 4},
      {"Set controller clock", &Win().timeswitch_handleG, 17},
  };
  std::vector<std::string> usable;
  bool queued = true, quitUsable = false, ended = false;
  EXPECT_EQ(RunWindow([&] {
              for (const Dimmed &d : dimmed) {
                if (Usable(d.panel->load(), d.control)) {
                  usable.push_back(d.name);
                }
              }
              Screenshot("parametrisation_tab");
              Click(ControlWidgetOf(Win().adjustor_handleG, kRead));
              // Two ticks of the timer: a queued read would hold the window by now.
              Serve(2500ms);
              queued = Main().ctr_comm != 0 || Main().ctr_comm_was != CTR_COMM_NONE;
              quitUsable = Usable(Win().handle, kQuit);
              Screenshot("after_read");
              Click(ControlWidgetOf(Win().handle, kQuit));
              ended = WaitUntil(TimerDiscarded, 10s);
            }),
            0);
  EXPECT_EQ(usable, std::vector<std::string>{}) << "usable without a controller or a held set";
  EXPECT_FALSE(queued) << "the click on Read queued a transfer";
  EXPECT_TRUE(quitUsable) << "Quit is dimmed";
  EXPECT_TRUE(ended) << "the click on Quit did not end the program";
}

} // namespace
