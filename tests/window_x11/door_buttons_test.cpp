// The door buttons on a real display, as the controller sees them: every press of a door button is
// followed by its release on the wire, also when the pointer leaves the button before the mouse button
// is let go.
#include <gtest/gtest.h>

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <sstream>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kOpenButton = 3;
// SetCommand (0x72) with "open" held and "open" released, as long frames to address 1.
constexpr const char *kOpenPressed = "02 03 03 02 72 01 11";
constexpr const char *kOpenReleased = "02 03 03 02 72 01 10";

int RequestsWith(const std::string &record, const std::string &bytes) {
  std::istringstream lines(record);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    count += line.find("request") != std::string::npos && line.find(bytes) != std::string::npos ? 1 : 0;
  }
  return count;
}

// The record's door-command lines, for a failure's message.
std::string DoorCommands(const std::string &record) {
  std::istringstream lines(record);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" 72 ") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found.empty() ? "no door command on the wire" : found;
}

struct DragCase {
  const char *name;
  QPoint by; // where the pointer is let go, from the button's centre
};

class DoorButtonDrag : public RealWindow, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DoorButtonDrag, APressIsAlwaysFollowedByItsRelease) {
  sk::test::WriteFileBytes("controller.xml", kControllerParameters);
  sim = sk::test::StartSimulatedController(std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml",
                                           {"--record", "frames.txt"});
  ASSERT_NE(sim, nullptr);
  bool ready = false;
  int attempts = 0;
  EXPECT_EQ(RunWindow([&] {
              if (!Connect() || !ShowTab(doorcontrol_handleG)) {
                return;
              }
              QWidget *button = ControlWidgetOf(doorcontrol_handleG, kOpenButton);
              // A busy machine may let a presence poll go unanswered: the controller then counts as
              // absent for a moment and the buttons send nothing. Such a drag is made again, as a user
              // would.
              bool lost = true;
              QTimer watch;
              QObject::connect(&watch, &QTimer::timeout, [&] { lost = lost || ctr_present == 0; });
              watch.start(10);
              for (; lost && attempts < 3; ++attempts) {
                ready = WaitUntil([&] { return button->isEnabled() && ctr_present == 1; }, 20s);
                Serve(1s); // the tab's change has left parametrisation mode
                lost = false;
                PressAndDrag(button, GetParam().by);
                Screenshot("released");
                // The release's request goes out and is answered.
                Serve(2s);
              }
            }),
            0);
  ASSERT_TRUE(ready) << "the door button stayed dimmed";
  sim->Stop(); // the record is written when the simulator ends
  const std::string record = sk::test::ReadFileBytes("frames.txt");
  const int pressed = RequestsWith(record, kOpenPressed);
  EXPECT_GE(pressed, 1) << DoorCommands(record);
  EXPECT_EQ(RequestsWith(record, kOpenReleased), pressed)
      << "a press without its release: " << DoorCommands(record);
}

INSTANTIATE_TEST_SUITE_P(Releases, DoorButtonDrag,
                         ::testing::Values(DragCase{"OnTheButton", QPoint(4, 2)},
                                           DragCase{"DraggedOffTheButton", QPoint(0, 160)},
                                           DragCase{"DraggedOffSideways", QPoint(300, 0)}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
