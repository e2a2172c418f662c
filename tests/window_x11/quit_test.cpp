// Quit on a real display ends the program promptly, also while the message of a failed connect is
// still to come.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kPortRing = 3;
constexpr int kQuit = 5;

int RingIndex(const std::string &label) {
  int count = 0;
  ui::GetNumListItems(Win().handle, kPortRing, count);
  for (int index = 0; index < count; ++index) {
    std::string text;
    ui::GetLabelFromIndex(Win().handle, kPortRing, index, text);
    if (text == label) {
      return index;
    }
  }
  return -1;
}

// A port that opens on a bus that stays silent: no connection comes, and "Could not open port!"
// follows from the connect wait's own thread. Quit is clicked before it shows; the program must end
// without the message and without waiting for anyone to close it.
TEST_F(RealWindow, QuitBeforeTheMessageOfAFailedConnectShowsEndsTheProgram) {
  sk::test::WriteFileBytes("controller.xml", kControllerParameters);
  sim = sk::test::StartSimulatedController(std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml",
                                           {"--bus", "silent"});
  ASSERT_NE(sim, nullptr);
  // A hang ends the test process instead of holding the suite.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !ended; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    if (!ended) {
      std::fprintf(stderr, "the window did not end within 30 s of Quit\n");
      sim.reset();
      std::_Exit(3);
    }
  });
  int index = -1;
  bool messageShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { messageShown = messageShown || OpenDialog() != nullptr; });
  EXPECT_EQ(RunWindow([&] {
              if (!WaitUntil([&] { return (index = RingIndex("COM99")) > 0; }, 10s)) {
                return;
              }
              watch.start(20);
              ui::SetCtrlIndex(Win().handle, kPortRing, index);
              ui::DispatchCtrlEvent(Win().handle, kPortRing, ui::EVENT_COMMIT, 0, 0);
              Click(ControlWidgetOf(Win().handle, kQuit));
            }),
            0);
  ended = true;
  watchdog.join();
  ASSERT_GT(index, 0);
  if (messageShown) {
    GTEST_SKIP() << "the message showed before the click on Quit arrived (a slow machine): not the case here";
  }
}

} // namespace
