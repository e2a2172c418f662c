// Stop on a real display: a click on the stop toggle ends a whole-list read or write at once, also
// while the transfer asks again and again a controller that answers busy; the time-switch tab's read stops
// after the program it is reading.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/frozen_controller.h"
#include "tests/window_x11/real_window.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

using namespace x11;

// Parametrisation tab.
constexpr int kWrite = 2;
constexpr int kLoad = 3;
constexpr int kRead = 4;
constexpr int kStop = 7;
constexpr int kProgressBar = 21;
// Main window: the mark a stopped list write leaves.
constexpr int kWriteStoppedMark = 33;

// The failure message, should a transfer fail before the stop acts: noted and closed.
struct FailureWatch {
  FailureWatch() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto *box = qobject_cast<QMessageBox *>(OpenDialog()); box != nullptr && Shown(box)) {
        failed = true;
        message = box->text().toStdString();
        box->reject();
      }
    });
  }
  void Start() { timer.start(20); }

  QTimer timer;
  bool failed = false;
  std::string message;
};

// How far a page taller than its tab is scrolled down.
int PageScroll(int page) {
  const auto *bar = PanelWidgetOf(page)->findChild<QScrollBar *>("panelScrollVertical");
  return bar == nullptr ? 0 : bar->value();
}

// A list long enough that a read takes several seconds.
std::string LongParameterList(int count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                     "<parameterlist version=\"KD9M V3.12 SIM\" editor=\"\" serial=\"\" date=\"\">\r\n";
  for (int i = 0; i < count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "  <parameter ncode=\"%04X\" pdef=\"%d\"/>\r\n", 0x100 + i, i);
    text += line;
  }
  return text + "</parameterlist>\r\n";
}

bool Dimmed(int panel, int control) {
  int dimmed = 0;
  ui::GetCtrlAttribute(panel, control, ui::ATTR_DIMMED, dimmed);
  return dimmed != 0;
}

bool Visible(int panel, int control) {
  QWidget *widget = ControlWidgetOf(panel, control);
  return widget != nullptr && widget->isVisible();
}

int BarValue(int panel, int control) {
  auto *bar = qobject_cast<QProgressBar *>(ControlWidgetOf(panel, control));
  return bar == nullptr ? -1 : bar->value();
}

class StopOnRealDisplay : public WindowWithFreezableController {};

enum class Transfer { Read, Write };

struct StopCase {
  const char *name;
  Transfer transfer;
};

class ListTransferStop : public StopOnRealDisplay, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ListTransferStop, StopEndsItWhileItRepeatsARequestTheControllerAnswersBusy) {
  const StopCase &c = GetParam();
  const bool write = c.transfer == Transfer::Write;
  const int button = write ? kWrite : kRead;
  ASSERT_TRUE(StartFreezableController(LongParameterList(400)));
  // A write sends the set that was loaded from a file.
  sk::test::WriteFileBytes("set.xml", LongParameterList(400));
  bool connected = false, running = false, stopShown = false, ended = false;
  bool stopMark = false;
  int percentAtStop = -1;
  std::chrono::milliseconds took{};
  FailureWatch watch;
  EXPECT_EQ(
      RunWindow(
          [&] {
            if (!(connected =
                      Connect() && WaitUntil([&] { return !Dimmed(Win().adjustor_handleG, button); }, 10s))) {
              return;
            }
            watch.Start();
            Click(ControlWidgetOf(Win().adjustor_handleG, button));
            running = WaitUntil(
                [] { return Main().ctr_comm == 1 && BarValue(Win().adjustor_handleG, kProgressBar) >= 3; });
            if (!running) {
              return;
            }
            // The controller answers busy: the transfer asks again every few milliseconds and would
            // give up only after several reply time-outs.
            controller->AnswerBusy(true);
            Serve(1500ms);
            stopShown = Visible(Win().adjustor_handleG, kStop);
            percentAtStop = BarValue(Win().adjustor_handleG, kProgressBar);
            Screenshot("waiting");
            const auto clicked = std::chrono::steady_clock::now();
            Click(ControlWidgetOf(Win().adjustor_handleG, kStop));
            // The rule is half a second; the margin is for a busy machine.
            ended = WaitUntil(
                [] {
                  return Main().ctr_comm == 0 && !Visible(Win().adjustor_handleG, kStop) &&
                         !Dimmed(Win().adjustor_handleG, kLoad);
                },
                3s);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         clicked);
            stopMark = Visible(Win().handle, kWriteStoppedMark);
            Screenshot("stopped");
            controller->AnswerBusy(false);
            Serve(500ms);
          },
          write ? std::optional<std::string>("set.xml") : std::nullopt),
      0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(running) << "the transfer did not start";
  EXPECT_TRUE(stopShown) << "no stop toggle while the transfer runs";
  EXPECT_LT(percentAtStop, 100) << "the transfer had ended before the stop";
  EXPECT_TRUE(ended) << "the transfer still ran " << took.count() << " ms after the click on Stop";
  EXPECT_FALSE(watch.failed) << "the transfer ran on until it failed: " << watch.message;
  if (write) {
    EXPECT_TRUE(stopMark) << "a stopped write shows its mark";
    EXPECT_EQ(Win().pcok, 1) << "the set is still held";
  } else {
    EXPECT_EQ(Win().pcok, 0) << "a stopped read holds no set";
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, ListTransferStop,
                         ::testing::Values(StopCase{"Read", Transfer::Read},
                                           StopCase{"Write", Transfer::Write}),
                         [](const auto &info) { return std::string(info.param.name); });

// The time-switch tab's read looks at its stop toggle after each program; a click on it ends the read
// after the program it is reading, the activation and the program selector, and the tab keeps what it
// showed.
TEST_F(StopOnRealDisplay, StopEndsATimeSwitchReadAfterTheProgramItReads) {
  ASSERT_TRUE(StartFreezableController(kControllerParameters));
  bool connected = false, reading = false, ended = false;
  int scrolledBefore = 0, scrolledReading = 0;
  std::string textAtStop;
  std::chrono::milliseconds took{};
  FailureWatch watch;
  EXPECT_EQ(
      RunWindow([&] {
        if (!(connected = Connect()) || !ShowTab(Win().timeswitch_handleG)) {
          return;
        }
        watch.Start();
        scrolledBefore = PageScroll(Win().timeswitch_handleG);
        Click(ControlWidgetOf(Win().timeswitch_handleG, TS_READ_BUTTON));
        reading = WaitUntil([] {
          std::string text;
          ui::GetCtrlVal(Win().timeswitch_handleG, TS_PROGRESS_TEXT, text);
          return Visible(Win().timeswitch_handleG, TS_STOP_TOGGLE) && text.rfind("Reading Prg.3 ", 0) == 0;
        });
        if (!reading) {
          std::string text;
          ui::GetCtrlVal(Win().timeswitch_handleG, TS_PROGRESS_TEXT, text);
          ADD_FAILURE() << "progress: \"" << text << "\", message: \"" << watch.message << "\"";
          return;
        }
        ui::GetCtrlVal(Win().timeswitch_handleG, TS_PROGRESS_TEXT, textAtStop);
        scrolledReading = PageScroll(Win().timeswitch_handleG);
        const auto clicked = std::chrono::steady_clock::now();
        Click(ControlWidgetOf(Win().timeswitch_handleG, TS_STOP_TOGGLE));
        Screenshot("stop_clicked");
        // The rest of the program, the activation (read after a pause of two seconds) and the
        // selector.
        ended = WaitUntil(
            [] { return Main().ctr_comm == 0 && !Visible(Win().timeswitch_handleG, TS_STOP_TOGGLE); }, 10s);
        took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
        Screenshot("stopped");
      }),
      0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(reading) << "the read did not reach program 3";
  EXPECT_EQ(scrolledReading, scrolledBefore)
      << "the Read button dimmed itself and passed on its focus: the page must not jump";
  EXPECT_TRUE(ended) << "the read still ran " << took.count() << " ms after the click on Stop (" << textAtStop
                     << ")";
  EXPECT_FALSE(watch.failed) << watch.message;
  EXPECT_EQ(TsTab().g_prgListOk, 0) << "a stopped read leaves the table as it was";
  EXPECT_EQ(TsTab().g_needtosave, 0);
}

} // namespace
