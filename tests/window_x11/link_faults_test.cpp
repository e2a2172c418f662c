// The link on a real display: a controller lost while the serial-number field has the focus shows as
// lost, and the bus type comes back with every Connect.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/window_x11/frozen_controller.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kBusType = 32;
constexpr int kConnectButton = 36;
constexpr int kSerialField = 37;

std::string ConnectLabel() {
  auto *button = qobject_cast<QPushButton *>(ControlWidgetOf(handle, kConnectButton));
  return button == nullptr ? std::string() : button->text().toStdString();
}

bool ShownOnScreen(int control) {
  QWidget *widget = ControlWidgetOf(handle, control);
  return widget != nullptr && widget->isVisible();
}

class LinkOnRealDisplay : public WindowWithFreezableController {};

TEST_F(LinkOnRealDisplay, ControllerLostWhileTheSerialNumberFieldHasTheFocusShowsAsLost) {
  ASSERT_TRUE(StartFreezableController());
  bool connected = false, serialShown = false, focused = false, lost = false;
  std::string label;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              serialShown = WaitUntil([] { return ulSerNumG == 20240815u && ShownOnScreen(kSerialField); });
              QWidget *field = ControlWidgetOf(handle, kSerialField);
              Click(field);
              focused = WaitUntil(
                  [&] { return field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()); }, 10s);
              controller->Freeze();
              // The usual time: a tick, the reply time-out and the silent bus's 500 ms.
              lost = WaitUntil([] { return ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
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
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              serialShown = WaitUntil([] { return ulSerNumG == 20240815u && ShownOnScreen(kSerialField); });
              auto *field = qobject_cast<QAbstractSpinBox *>(ControlWidgetOf(handle, kSerialField));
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
                      lostMeanwhile = lostMeanwhile || ctr_present == 0;
                      return lostMeanwhile || field->text() == QLatin1String(text);
                    },
                    20s);
              };
              for (int attempt = 0; attempt < 3; ++attempt) {
                lostMeanwhile = false;
                WaitUntil([] { return ctr_present == 1 && ShownOnScreen(kSerialField); });
                Click(field);
                focused = WaitUntil(
                    [&] { return field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()); },
                    10s);
                Key("ctrl+a");
                Type("4711");
                textIs("4711");
                // Three ticks: the presence poll, the door-cycle, serial-number and level polls all run.
                WaitUntil(
                    [&] {
                      lostMeanwhile = lostMeanwhile || ctr_present == 0;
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
              lost = WaitUntil([] { return ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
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
              QWidget *button = ControlWidgetOf(handle, kConnectButton);
              Click(button); // Disconnect
              disconnected = WaitUntil([] { return ctr_present == 0 && ConnectLabel() == "Connect"; }, 15s);
              hidden = !ShownOnScreen(kBusType);
              Click(button); // Connect
              reconnected = WaitUntil([] { return ctr_present == 1 && ConnectLabel() == "Disconnect"; }, 15s);
              shownAgain = WaitUntil([] { return ShownOnScreen(kBusType); }, 5s);
              if (auto *label = qobject_cast<QLabel *>(ControlWidgetOf(handle, kBusType))) {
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
