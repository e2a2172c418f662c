// The door buttons on a real display, as the controller sees them: every press of a door button is
// followed by its release on the wire, also when the pointer leaves the button before the mouse button
// is let go; a release whose acknowledge is lost goes out again until it is acknowledged, and a line
// lost under a door command leaves the user told that the door's state is unknown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

std::string LastDoorCommand(const std::string &record) {
  std::istringstream lines(record);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("request") != std::string::npos && line.find(" 72 ") != std::string::npos) {
      last = line;
    }
  }
  return last;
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
              if (!Connect() || !ShowTab(Win().doorcontrol_handleG)) {
                return;
              }
              QWidget *button = ControlWidgetOf(Win().doorcontrol_handleG, kOpenButton);
              // A busy machine may let a presence poll go unanswered: the controller then counts as
              // absent for a moment and the buttons send nothing. Such a drag is made again, as a user
              // would.
              bool lost = true;
              QTimer watch;
              QObject::connect(&watch, &QTimer::timeout, [&] { lost = lost || Main().ctr_present == 0; });
              watch.start(10);
              for (; lost && attempts < 3; ++attempts) {
                ready = WaitUntil([&] { return button->isEnabled() && Main().ctr_present == 1; }, 20s);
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
  // A press without acknowledge goes out again (a loaded machine), so the counts may differ; the last
  // door command on the wire must be the release.
  EXPECT_GE(RequestsWith(record, kOpenReleased), 1)
      << "a press without its release: " << DoorCommands(record);
  EXPECT_NE(LastDoorCommand(record).find(kOpenReleased), std::string::npos)
      << "a press without its release: " << DoorCommands(record);
}

// What became of each door command of one kind: sent and acknowledged, or sent and left unanswered.
struct Fates {
  int answered = 0;
  int unanswered = 0;
};

Fates FatesOf(const std::string &record, const std::string &bytes) {
  std::istringstream lines(record);
  Fates fates;
  bool waiting = false;
  const auto settle = [&](bool answered) {
    if (waiting) {
      ++(answered ? fates.answered : fates.unanswered);
      waiting = false;
    }
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.find("answer") != std::string::npos) {
      settle(true);
    } else if (line.find("request") != std::string::npos) {
      settle(false);
      waiting = line.find(bytes) != std::string::npos;
    }
  }
  settle(false);
  return fates;
}

// The door control tab with a controller whose faults hit one door command only.
class DoorCommandFaults : public RealWindow {
protected:
  bool StartControllerWith(std::vector<std::string> faults) {
    sk::test::WriteFileBytes("controller.xml", kControllerParameters);
    faults.insert(faults.end(), {"--record", "frames.txt"});
    sim = sk::test::StartSimulatedController(std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml",
                                             faults);
    return sim != nullptr;
  }
  // Connects, shows the tab and waits until the open button may be pressed.
  static QWidget *OpenButtonReady() {
    if (!Connect() || !ShowTab(Win().doorcontrol_handleG)) {
      return nullptr;
    }
    QWidget *button = ControlWidgetOf(Win().doorcontrol_handleG, kOpenButton);
    if (!WaitUntil([&] { return button->isEnabled() && Main().ctr_present == 1; }, 20s)) {
      return nullptr;
    }
    Serve(1s); // the tab's change has left parametrisation mode
    return button;
  }
  std::string Record() {
    sim->Stop(); // the record is written when the simulator ends
    return sk::test::ReadFileBytes("frames.txt");
  }
};

// Presses the button and holds it until the press is acknowledged.
bool PressAndHold(QAbstractButton *button) {
  return PressOn(button) &&
         WaitUntil([&] { return button->isDown() && getWinEvent() == WINEVENT_NONE; }, 30s);
}

enum class Hand {
  Held,  // pressed, held until the press is acknowledged, let go
  Quick, // pressed and let go at once: the release comes before the press's acknowledge
};

struct ReleaseCase {
  const char *name;
  Hand hand;
};

void PrintTo(const ReleaseCase &c, std::ostream *out) {
  *out << c.name;
}

class ReleaseLost : public DoorCommandFaults, public ::testing::WithParamInterface<ReleaseCase> {};

// The controller takes the first two releases without answering: the window sends the release again
// at each reply time-out until the third is acknowledged, and no door command stays held. After a quick
// click the press's acknowledge must not pass for the release's.
TEST_P(ReleaseLost, TheReleaseGoesOutAgainUntilAcknowledged) {
  ASSERT_TRUE(StartControllerWith({"--faults-for", "7210", "--no-answer", "2"}));
  bool ready = false, releaseWaited = false, ended = false;
  EXPECT_EQ(RunWindow([&] {
              auto *button = qobject_cast<QAbstractButton *>(OpenButtonReady());
              if (!(ready = button != nullptr)) {
                return;
              }
              // From the click's end on (its handler has sent the release) the tab waits in door
              // command mode until the release is acknowledged.
              bool released = false;
              QObject::connect(button, &QAbstractButton::clicked, [&] { released = true; });
              QTimer watch;
              QObject::connect(&watch, &QTimer::timeout, [&] {
                releaseWaited = releaseWaited || (released && getWinEvent() == WINEVENT_DOOR_COMMAND);
              });
              watch.start(10);
              if (GetParam().hand == Hand::Held) {
                if (!PressAndHold(button)) {
                  ADD_FAILURE() << "the press was not acknowledged";
                  return;
                }
                LetGo();
              } else {
                Click(button);
              }
              WaitUntil([&] { return releaseWaited; }, 20s);
              Screenshot("release_unanswered");
              ended = WaitUntil([&] { return releaseWaited && getWinEvent() == WINEVENT_NONE; }, 60s);
              Screenshot("release_acknowledged");
            }),
            0);
  ASSERT_TRUE(ready) << "the door button stayed dimmed";
  EXPECT_TRUE(releaseWaited) << "the release was not waited for";
  EXPECT_TRUE(ended) << "the release was never acknowledged";
  const std::string record = Record();
  const Fates press = FatesOf(record, kOpenPressed);
  const Fates release = FatesOf(record, kOpenReleased);
  EXPECT_GE(press.answered, 1) << DoorCommands(record);
  EXPECT_EQ(press.unanswered, 0) << DoorCommands(record);
  EXPECT_EQ(release.unanswered, 2) << "the lost releases: " << DoorCommands(record);
  EXPECT_GE(release.answered, 1) << "the release was given up: " << DoorCommands(record);
  EXPECT_EQ(Main().ctr_present, 1) << "an acknowledged release leaves the controller present";
}

INSTANTIATE_TEST_SUITE_P(Hands, ReleaseLost,
                         ::testing::Values(ReleaseCase{"PressHeldThenLetGo", Hand::Held},
                                           ReleaseCase{"QuickClick", Hand::Quick}),
                         [](const auto &info) { return std::string(info.param.name); });

// The line is dropped under the second press, while the button is held: the window tells the user that
// the door's state is unknown, and shows the controller gone.
TEST_F(DoorCommandFaults, LineDroppedUnderAPressTellsTheDoorStateIsUnknown) {
  ASSERT_TRUE(StartControllerWith({"--faults-for", "7211", "--drop-after-requests", "1"}));
  bool ready = false, firstDone = false, told = false, absent = false;
  std::string message;
  EXPECT_EQ(RunWindow([&] {
              auto *button = qobject_cast<QAbstractButton *>(OpenButtonReady());
              if (!(ready = button != nullptr)) {
                return;
              }
              firstDone = PressAndHold(button) && LetGo() &&
                          WaitUntil([&] { return !button->isDown() && getWinEvent() == WINEVENT_NONE; }, 30s);
              if (!firstDone) {
                return;
              }
              bool shown = false;
              WhenDialogShows(
                  [&](QWidget *dialog) {
                    shown = true;
                    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                      message = box->text().toStdString();
                      Screenshot("door_state_unknown");
                      LetGo();
                      Click(box->button(QMessageBox::Ok));
                    }
                  },
                  60s);
              PressOn(button);
              told = WaitUntil([&] { return shown && OpenDialog() == nullptr; }, 70s);
              absent = WaitUntil([] { return Main().ctr_present == 0; }, 10s);
              Screenshot("after_door_state_unknown");
            }),
            0);
  ASSERT_TRUE(ready) << "the door button stayed dimmed";
  ASSERT_TRUE(firstDone) << "the first press and release were not acknowledged";
  EXPECT_TRUE(told) << "no message";
  EXPECT_EQ(message, "The controller did not acknowledge the door command and no longer answers:\n"
                     "the state of the door is unknown!");
  EXPECT_TRUE(absent);
  const std::string record = Record();
  EXPECT_EQ(RequestsWith(record, kOpenPressed), 2) << DoorCommands(record);
}

INSTANTIATE_TEST_SUITE_P(Releases, DoorButtonDrag,
                         ::testing::Values(DragCase{"OnTheButton", QPoint(4, 2)},
                                           DragCase{"DraggedOffTheButton", QPoint(0, 160)},
                                           DragCase{"DraggedOffSideways", QPoint(300, 0)}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
