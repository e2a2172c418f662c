// A time-switch write on a real display cannot be cut: while it runs, Disconnect, Quit and the other
// tabs are dimmed and a click on them does nothing, the close box does not end the program, and the
// write ends with every program on the controller, as a read afterwards shows.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "protocol/para_list.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/timeswitch/random_programs.h"
#include "tests/window_x11/real_window.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/program_table.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

using namespace x11;

// Main window.
constexpr int kQuit = 5;
constexpr int kConnectButton = 36;

bool Dimmed(int panel, int control) {
  int dimmed = 0;
  ui::GetCtrlAttribute(panel, control, ui::ATTR_DIMMED, dimmed);
  return dimmed != 0;
}

std::string Text(int panel, int control) {
  std::string text;
  ui::GetCtrlVal(panel, control, text);
  return text;
}

// Every program field and the channels and activation, as the tab holds them.
std::vector<std::string> TabData() {
  std::vector<std::string> texts;
  for (int p = 0; p < PRG_COUNT; ++p) {
    for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
      texts.push_back(std::to_string(p + 1) + "/" + std::to_string(f) + "=" + GetIPrgStrVal(p, f));
    }
  }
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    texts.push_back("channel " + std::to_string(i) + "=" + ParaValueText(GetParaLogicChannel(i)));
  }
  texts.push_back("activation=" + ParaValueText(GetParaTimeSwitchActivation()));
  return texts;
}

// Fills the tab with data of its own, as a loaded file does, and shows it.
void FillTab(unsigned seed, const std::string &channel, const std::string &activation) {
  tstest::RandomPrograms(seed);
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    SetParaLogicChannel(MakeParaEntry(TS_LOGIC_CHANNEL_A + i, channel));
  }
  SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, activation));
  CreatePrgTableRows();
  FillPrgTableTS();
  TsTab().g_prgListOk = 1;
}

// How far a page taller than its tab is scrolled down.
int PageScroll(int page) {
  const auto *bar = PanelWidgetOf(page)->findChild<QScrollBar *>("panelScrollVertical");
  return bar == nullptr ? 0 : bar->value();
}

// Scrolls the page with the mouse wheel over its scroll bar until the widget is in sight, as a user
// does when the page shows another part of itself.
bool ScrollIntoSight(int page, QWidget *widget) {
  auto *bar = PanelWidgetOf(page)->findChild<QScrollBar *>("panelScrollVertical");
  for (int turn = 0; turn < 40 && widget->visibleRegion().isEmpty(); ++turn) {
    if (bar == nullptr || !bar->isVisible()) {
      return false;
    }
    Click(bar, bar->rect().center(), 4);
    WaitUntil([&] { return !widget->visibleRegion().isEmpty(); }, 300ms);
  }
  return !widget->visibleRegion().isEmpty();
}

// Answers every question the transfers ask (versions that differ, unsaved data) with Yes, as the
// user who started them would, and keeps any other message.
struct QuestionAnswerer {
  QuestionAnswerer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto *box = qobject_cast<QMessageBox *>(OpenDialog());
      if (box == nullptr || !Shown(box) || clicking) {
        return;
      }
      clicking = true;
      if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
        Click(yes);
      } else {
        messages.push_back(box->text().toStdString());
        Screenshot("message");
        Click(box->button(QMessageBox::Ok));
      }
      clicking = false;
    });
    timer.start(50);
  }
  QTimer timer;
  bool clicking = false;
  std::vector<std::string> messages;
};

TEST_F(RealWindow, DisconnectQuitAndTabsCannotCutATimeSwitchWrite) {
  // A line without another master: the library sends at once, and the write and the read of some
  // thousand requests fit the test's time on a loaded machine.
  sk::test::WriteFileBytes("controller.xml", kControllerParameters);
  sim = sk::test::StartSimulatedController(std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml",
                                           {"--bus", "silent"});
  ASSERT_NE(sim, nullptr);
  bool connected = false, writing = false, wrote = false, read = false, completeShown = false;
  bool disconnectDimmed = false, quitDimmed = false, otherTabDimmed = false;
  bool connectedAfterClicks = false, stillWriting = false, tabKept = false, stillOpen = false;
  int scrolledBefore = 0, scrolledWriting = 0;
  std::vector<std::string> written, readBack;
  std::vector<std::string> messages;
  EXPECT_EQ(
      RunWindow([&] {
        if (!(connected = Connect()) || !ShowTab(Win().timeswitch_handleG)) {
          return;
        }
        QuestionAnswerer answerer;
        FillTab(29, "5", "1");
        written = TabData();
        QWidget *write = ControlWidgetOf(Win().timeswitch_handleG, TS_WRITE_BUTTON);
        if (!WaitUntil([&] { return write->isEnabled(); }, 20s)) {
          ADD_FAILURE() << "Write stayed dimmed";
          return;
        }
        // The end of the write shows "Writing complete!" for a moment before the bar hides.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
          if (!completeShown && Text(Win().timeswitch_handleG, TS_PROGRESS_TEXT) == "Writing complete!") {
            completeShown = true;
            Screenshot("complete");
          }
        });
        watch.start(10);
        scrolledBefore = PageScroll(Win().timeswitch_handleG);
        Click(write);
        writing = WaitUntil(
            [] { return Text(Win().timeswitch_handleG, TS_PROGRESS_TEXT).rfind("Writing Prg.3 ", 0) == 0; },
            60s);
        if (!writing) {
          return;
        }
        scrolledWriting = PageScroll(Win().timeswitch_handleG);
        auto *tabs = qobject_cast<QTabWidget *>(ControlWidgetOf(Win().handle, Win().tabCtrlG));
        const int parametrisation = tabs->indexOf(PanelWidgetOf(Win().adjustor_handleG));
        disconnectDimmed = Dimmed(Win().handle, kConnectButton);
        quitDimmed = Dimmed(Win().handle, kQuit);
        otherTabDimmed = !tabs->isTabEnabled(parametrisation);
        Screenshot("writing");
        // What a user might click to get away: each is refused while the write runs.
        Click(ControlWidgetOf(Win().handle, kConnectButton));
        Click(tabs->tabBar(), tabs->tabBar()->tabRect(parametrisation).center());
        Click(ControlWidgetOf(Win().handle, kQuit));
        CloseByWindowManager(PanelWidgetOf(Win().handle));
        Serve(1500ms); // the clicks' events are handled
        connectedAfterClicks = Main().ctr_present == 1;
        stillWriting = Main().ctr_comm == 1;
        tabKept = tabs->currentWidget() == PanelWidgetOf(Win().timeswitch_handleG);
        stillOpen = Shown(PanelWidgetOf(Win().handle));
        Screenshot("after_clicks");
        wrote = WaitUntil([] { return Main().ctr_comm == 0; }, 180s) && TsTab().g_needtowrite == 0;
        Screenshot("written");
        // Nothing of what was written stays on the PC side; the read brings it back.
        FillTab(31, "9", "0");
        TsTab().g_needtosave = 0;
        TsTab().g_new_pc_data = 0;
        QWidget *readButton = ControlWidgetOf(Win().timeswitch_handleG, TS_READ_BUTTON);
        if (!WaitUntil([&] { return readButton->isEnabled(); }, 20s) ||
            !ScrollIntoSight(Win().timeswitch_handleG, readButton)) {
          ADD_FAILURE() << "Read cannot be clicked";
          return;
        }
        Click(readButton);
        read = WaitUntil([] { return Main().ctr_comm == 1; }, 20s) &&
               WaitUntil([] { return Main().ctr_comm == 0; }, 180s);
        readBack = TabData();
        Screenshot("read_back");
        messages = answerer.messages;
      }),
      0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(writing) << "the write did not get under way";
  EXPECT_EQ(scrolledWriting, scrolledBefore) << "the page moved when Write was clicked";
  EXPECT_TRUE(disconnectDimmed) << "Disconnect is live during the write";
  EXPECT_TRUE(quitDimmed) << "Quit is live during the write";
  EXPECT_TRUE(otherTabDimmed) << "the other tabs are live during the write";
  EXPECT_TRUE(connectedAfterClicks) << "a click cut the connection under the write";
  EXPECT_TRUE(stillWriting) << "a click ended the write";
  EXPECT_TRUE(tabKept) << "the tab changed under the write";
  EXPECT_TRUE(stillOpen) << "the window closed under the write";
  ASSERT_TRUE(wrote) << "the write did not end, or ended as failed";
  EXPECT_TRUE(completeShown) << "the write did not say it was complete";
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_TRUE(read);
  EXPECT_EQ(readBack, written);
}

} // namespace
