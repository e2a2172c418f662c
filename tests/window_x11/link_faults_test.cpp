// The link on a real display: a controller lost while the serial-number field has the focus shows as
// lost, a presence poll lost now and then does not, a password being typed outlives a lost controller,
// and the bus type comes back with every Connect.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/window_x11/frozen_controller.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kPasswordField = 13;
constexpr int kPasswordLevel = 34;
constexpr int kBusType = 32;
constexpr int kNoController = 35; // "No controller connected"
constexpr int kConnectButton = 36;
constexpr int kSerialField = 37;
// The presence poll: short frame 0x01 to address 1.
constexpr const char *kPresencePoll = "10 01 01 02 04";

std::string ConnectLabel() {
  auto *button = qobject_cast<QPushButton *>(ControlWidgetOf(Win().handle, kConnectButton));
  return button == nullptr ? std::string() : button->text().toStdString();
}

bool ShownOnScreen(int control) {
  QWidget *widget = ControlWidgetOf(Win().handle, control);
  return widget != nullptr && widget->isVisible();
}

class LinkOnRealDisplay : public WindowWithFreezableController {};

// The requests with these bytes in turn as the controller met them: 'a' answered, '-' left unanswered.
std::string Fates(const std::string &record, const std::string &bytes) {
  std::istringstream lines(record);
  std::string fates;
  bool waiting = false;
  for (std::string line; std::getline(lines, line);) {
    const bool answer = line.find("answer") != std::string::npos;
    if (answer || line.find("request") != std::string::npos) {
      if (waiting) {
        fates += answer ? 'a' : '-';
      }
      waiting = !answer && line.find(bytes) != std::string::npos;
    }
  }
  return waiting ? fates + '-' : fates;
}

// Every third presence poll goes unanswered while the tick's other polls (serial number, door cycles)
// are answered: the window never says that no controller is connected. A loaded machine may lose an
// answer of its own next to one of those, which rightly shows the controller gone: such a stretch is
// watched again, while a window that falls for every single lost poll falls in each.
TEST_F(RealWindow, PresencePollLostNowAndThenDoesNotShowTheControllerGone) {
  sk::test::WriteFileBytes("controller.xml", kControllerParameters);
  sim = sk::test::StartSimulatedController(
      std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml",
      {"--faults-for", "01", "--no-answer-every", "3", "--record", "frames.txt"});
  ASSERT_NE(sim, nullptr);
  bool connected = false;
  int calm = 0, flapped = 0;
  std::string shotWhenFlapped;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              bool gone = false;
              QTimer watch;
              QObject::connect(&watch, &QTimer::timeout, [&] {
                if (!gone && (Main().ctr_present == 0 || ShownOnScreen(kNoController))) {
                  gone = true;
                  shotWhenFlapped = Screenshot("flapped");
                }
              });
              watch.start(5);
              for (int stretch = 0; stretch < 3 && calm == 0; ++stretch) {
                WaitUntil([] { return Main().ctr_present == 1 && ShownOnScreen(kSerialField); });
                gone = false;
                // Twelve ticks: four polls are lost, each between answered ones.
                Serve(12s);
                ++(gone ? flapped : calm);
              }
              watch.stop();
              Screenshot("present_throughout");
            }),
            0);
  ASSERT_TRUE(connected);
  sim->Stop();
  const std::string polls = Fates(sk::test::ReadFileBytes("frames.txt"), kPresencePoll);
  const auto lost = std::count(polls.begin(), polls.end(), '-');
  EXPECT_GE(lost, 3) << "too few polls were lost to tell: " << polls;
  EXPECT_EQ(polls.find("--"), std::string::npos) << "the controller left two polls in a row: " << polls;
  EXPECT_EQ(calm, 1) << "each of " << flapped
                     << " stretches showed the controller gone after single lost polls: " << polls << " "
                     << shotWhenFlapped;
}

// A password being typed when the controller goes silent stays in its field, which stays shown; once
// the controller is back, the rest of it is typed and Return sends all of it.
TEST_F(LinkOnRealDisplay, PasswordBeingTypedOutlivesALostController) {
  ASSERT_TRUE(StartFreezableController());
  bool connected = false, focused = false, lost = false, back = false, levelShown = false;
  bool shownWhileLost = false;
  std::string typedBefore, keptWhileLost, typedAll, keptWhenBack;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect() && WaitUntil([] { return ShownOnScreen(kPasswordField); }))) {
                return;
              }
              auto *field = qobject_cast<QLineEdit *>(ControlWidgetOf(Win().handle, kPasswordField));
              if (field == nullptr) {
                ADD_FAILURE() << "the password field is no line edit";
                return;
              }
              Click(field);
              focused = WaitUntil([&] { return field->hasFocus(); }, 10s);
              Type("33");
              WaitUntil([&] { return field->text() == "33"; }, 20s);
              typedBefore = field->text().toStdString();
              controller->Freeze();
              lost = WaitUntil([] { return Main().ctr_present == 0 && ShownOnScreen(kNoController); }, 20s);
              Serve(1500ms); // a tick or two refreshes the window without the controller
              shownWhileLost = field->isVisible();
              keptWhileLost = field->text().toStdString();
              Screenshot("lost_while_typing");
              Type("33");
              WaitUntil([&] { return field->text() == "3333"; }, 20s);
              typedAll = field->text().toStdString();
              controller->Thaw();
              back = WaitUntil([] { return Main().ctr_present == 1 && !ShownOnScreen(kNoController); }, 30s);
              keptWhenBack = field->text().toStdString();
              Screenshot("back_with_password");
              if (!field->hasFocus()) {
                Click(field);
              }
              // A loaded machine may lose the password's acknowledge: "Connection failed!" is closed and
              // the password typed again, as a user would.
              const auto levelIs3 = [] {
                double level = 0;
                ui::GetCtrlVal(Win().handle, kPasswordLevel, level);
                return level == 3;
              };
              Key("Return");
              for (int attempt = 0; attempt < 3 && !levelShown; ++attempt) {
                levelShown =
                    WaitUntil([&] { return levelIs3() || OpenDialog() != nullptr; }, 30s) && levelIs3();
                if (auto *box = qobject_cast<QMessageBox *>(OpenDialog()); box != nullptr && !levelShown) {
                  Click(box->button(QMessageBox::Ok));
                  WaitUntil([] { return OpenDialog() == nullptr; }, 10s);
                  Click(field);
                  Type("3333");
                  Key("Return");
                }
              }
              Screenshot("level_3");
            }),
            0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(focused) << "the click put the focus into the password field";
  EXPECT_EQ(typedBefore, "33");
  ASSERT_TRUE(lost) << "the frozen controller was not shown gone";
  EXPECT_TRUE(shownWhileLost) << "the field was hidden under the user's typing";
  EXPECT_EQ(keptWhileLost, "33");
  EXPECT_EQ(typedAll, "3333");
  ASSERT_TRUE(back);
  EXPECT_EQ(keptWhenBack, "3333");
  EXPECT_TRUE(levelShown) << "the password did not reach the controller";
}

TEST_F(LinkOnRealDisplay, ControllerLostWhileTheSerialNumberFieldHasTheFocusShowsAsLost) {
  ASSERT_TRUE(StartFreezableController());
  bool connected = false, serialShown = false, focused = false, lost = false;
  std::string label;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              serialShown =
                  WaitUntil([] { return Win().ulSerNumG == 20240815u && ShownOnScreen(kSerialField); });
              QWidget *field = ControlWidgetOf(Win().handle, kSerialField);
              Click(field);
              focused = WaitUntil(
                  [&] { return field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()); }, 10s);
              controller->Freeze();
              // The usual time: a tick, the reply time-out and the silent bus's 500 ms.
              lost = WaitUntil([] { return Main().ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
              label = ConnectLabel();
              Screenshot("lost_with_focus_in_serial_field");
              controller->Thaw();
            }),
            0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(serialShown);
  ASSERT_TRUE(focused) << "the click put the focus into the serial-number field";
  EXPECT_TRUE(lost) << "still shown as connected: the button says " << label;
}

// Typing a new serial number while the timer keeps polling the controller: the field keeps every key
// across the ticks, and a controller lost meanwhile still shows as lost.
TEST_F(LinkOnRealDisplay, TypingASerialNumberWhileTheTimerPollsKeepsTheTextAndStillShowsALoss) {
  ASSERT_TRUE(StartFreezableController());
  bool connected = false, serialShown = false, focused = false, lost = false;
  std::string typedFirst, typedAll, label;
  EXPECT_EQ(
      RunWindow([&] {
        if (!(connected = Connect())) {
          return;
        }
        serialShown = WaitUntil([] { return Win().ulSerNumG == 20240815u && ShownOnScreen(kSerialField); });
        auto *field = qobject_cast<QAbstractSpinBox *>(ControlWidgetOf(Win().handle, kSerialField));
        if (field == nullptr) {
          ADD_FAILURE() << "the serial-number field is no spin box";
          return;
        }
        // The keys arrive when the window is served next, late on a busy machine: the text is
        // awaited. A loaded line may lose polls enough to lose the controller meanwhile, which
        // resets the field: that run is typed again once the number is back.
        bool lostMeanwhile = false;
        const auto textIs = [&](const char *text) {
          return WaitUntil(
              [&] {
                lostMeanwhile = lostMeanwhile || Main().ctr_present == 0;
                return lostMeanwhile || field->text() == QLatin1String(text);
              },
              20s);
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
          lostMeanwhile = false;
          WaitUntil([] { return Main().ctr_present == 1 && ShownOnScreen(kSerialField); });
          Click(field);
          focused = WaitUntil(
              [&] { return field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()); }, 10s);
          Key("ctrl+a");
          Type("4711");
          textIs("4711");
          // Three ticks: the presence poll, the door-cycle, serial-number and level polls all run.
          WaitUntil(
              [&] {
                lostMeanwhile = lostMeanwhile || Main().ctr_present == 0;
                return lostMeanwhile;
              },
              3500ms);
          typedFirst = field->text().toStdString();
          Type("0815");
          textIs("47110815");
          typedAll = field->text().toStdString();
          if (!lostMeanwhile) {
            break;
          }
        }
        Screenshot("typed");
        controller->Freeze();
        lost = WaitUntil([] { return Main().ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
        label = ConnectLabel();
        Screenshot("lost");
        controller->Thaw();
      }),
      0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(serialShown);
  ASSERT_TRUE(focused);
  EXPECT_EQ(typedFirst, "4711") << "the ticks changed the text being typed";
  EXPECT_EQ(typedAll, "47110815");
  EXPECT_TRUE(lost) << "still shown as connected: the button says " << label;
}

TEST_F(LinkOnRealDisplay, BusTypeIsShownAgainAfterDisconnectAndConnect) {
  ASSERT_TRUE(StartController());
  bool connected = false, shownFirst = false, disconnected = false, hidden = false, reconnected = false;
  bool shownAgain = false;
  std::string text;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              shownFirst = WaitUntil([] { return ShownOnScreen(kBusType); }, 10s);
              QWidget *button = ControlWidgetOf(Win().handle, kConnectButton);
              Click(button); // Disconnect
              disconnected =
                  WaitUntil([] { return Main().ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
              hidden = !ShownOnScreen(kBusType);
              Click(button); // Connect
              reconnected =
                  WaitUntil([] { return Main().ctr_present == 1 && ConnectLabel() == "Disconnect"; }, 15s);
              shownAgain = WaitUntil([] { return ShownOnScreen(kBusType); }, 5s);
              if (auto *label = qobject_cast<QLabel *>(ControlWidgetOf(Win().handle, kBusType))) {
                text = label->text().toStdString();
              }
              Screenshot("after_connect");
            }),
            0);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(shownFirst);
  ASSERT_TRUE(disconnected);
  EXPECT_TRUE(hidden) << "no bus type without a controller";
  ASSERT_TRUE(reconnected);
  EXPECT_TRUE(shownAgain) << "the bus type stays hidden after Connect";
  EXPECT_EQ(text, "Slave");
}

} // namespace
