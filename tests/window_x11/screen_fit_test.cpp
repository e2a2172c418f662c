// The window on a 1366x768 laptop screen: it fits, and every control of every tab can be reached,
// inside the visible part of its page or by scrolling the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "protocol/settings_file.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

// What of the widget the user sees: its rectangle on the screen, cut to every parent up to its window
// and to the screen. A control is reachable when all of it can be seen.
QRect SeenOnScreen(QWidget *widget) {
  QRect seen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  for (QWidget *parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    QRect area(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    // A panel's own scroll bars cover its edges.
    for (auto *bar : parent->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly)) {
      if (bar->isVisible() && bar->objectName() == "panelScrollVertical") {
        area.setRight(bar->mapToGlobal(QPoint(0, 0)).x() - 1);
      } else if (bar->isVisible() && bar->objectName() == "panelScrollHorizontal") {
        area.setBottom(bar->mapToGlobal(QPoint(0, 0)).y() - 1);
      }
    }
    seen &= area;
  }
  return seen & QGuiApplication::primaryScreen()->geometry();
}

bool Reachable(QWidget *widget) {
  return SeenOnScreen(widget).size() == widget->size();
}

// Brings the widget into the page's view with the page's scroll bars, as a user drags them; false when
// the page cannot scroll there.
void ScrollTo(QWidget *page, QWidget *widget) {
  for (auto *bar : page->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly)) {
    if (!bar->isVisible()) {
      continue;
    }
    const bool vertical = bar->orientation() == Qt::Vertical;
    const QPoint at = widget->mapTo(page, QPoint(0, 0));
    const int start = (vertical ? at.y() : at.x()) + bar->value();
    const int length = vertical ? widget->height() : widget->width();
    const int view = bar->pageStep();
    if (start < bar->value() || start + length > bar->value() + view) {
      bar->setValue(std::clamp(start - (view - length) / 2, bar->minimum(), bar->maximum()));
    }
  }
  Serve(50ms);
}

struct Unreachable {
  std::string panel;
  int control;
  QRect seen, whole;
};

std::vector<Unreachable> Walk(int panel, const std::string &name) {
  std::vector<Unreachable> missed;
  QWidget *page = PanelWidgetOf(panel);
  for (const int control : ui::ControlNumbers(panel)) {
    QWidget *widget = ControlWidgetOf(panel, control);
    const auto model = ui::FindControl(panel, control);
    // Only what the program shows: hidden controls and tab controls' canvases are not there to reach.
    if (widget == nullptr || !model || !widget->isVisibleTo(page) ||
        model->Kind() == ui::ControlKind::Timer || model->Kind() == ui::ControlKind::Frame) {
      continue;
    }
    if (!Reachable(widget)) {
      ScrollTo(page, widget);
    }
    if (!Reachable(widget)) {
      missed.push_back(
          {name, control, SeenOnScreen(widget), QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())});
    }
  }
  return missed;
}

std::string Describe(const std::vector<Unreachable> &missed) {
  std::ostringstream text;
  for (const auto &m : missed) {
    text << m.panel << " control " << m.control << ": at " << m.whole.x() << "," << m.whole.y() << " "
         << m.whole.width() << "x" << m.whole.height() << ", seen " << m.seen.width() << "x"
         << m.seen.height() << "\n";
  }
  return text.str();
}

TEST_F(RealWindow, EveryControlOfEveryTabCanBeReachedOnA1366x768Screen) {
  ASSERT_TRUE(StartController());
  bool connected = false;
  QRect screen;
  // The whole window, frame included, as the X server has it at each step.
  std::vector<std::pair<std::string, std::optional<QRect>>> frames;
  std::vector<Unreachable> missed;
  int tabsWalked = 0;
  EXPECT_EQ(RunWindow([&] {
              screen = QGuiApplication::primaryScreen()->geometry();
              QWidget *main = PanelWidgetOf(Win().handle);
              WaitUntil([&] { return FrameOnServer(main).has_value(); }, 10s);
              frames.emplace_back("at start", FrameOnServer(main));
              connected = Connect(); // the controller's controls show
              Serve(1500ms);
              frames.emplace_back("connected", FrameOnServer(main));
              auto missedMain = Walk(Win().handle, "main");
              missed.insert(missed.end(), missedMain.begin(), missedMain.end());
              auto *tabs = qobject_cast<QTabWidget *>(ControlWidgetOf(Win().handle, Win().tabCtrlG));
              for (int index = 0; tabs != nullptr && index < tabs->count(); ++index) {
                auto *page = tabs->widget(index);
                int panel = 0;
                for (const int candidate : {Win().adjustor_handleG.load(), Win().doorcontrol_handleG.load(),
                                            Win().timeswitch_handleG.load(), Win().log_conv_handleG.load(),
                                            Win().zorvik_production_test_handleG.load()}) {
                  if (PanelWidgetOf(candidate) == page) {
                    panel = candidate;
                  }
                }
                if (panel == 0 || !ShowTab(panel)) {
                  ADD_FAILURE() << "tab " << index << " cannot be shown";
                  continue;
                }
                Serve(300ms);
                Screenshot("tab" + std::to_string(index));
                frames.emplace_back(tabs->tabText(index).toStdString(), FrameOnServer(main));
                auto missedTab = Walk(panel, tabs->tabText(index).toStdString());
                missed.insert(missed.end(), missedTab.begin(), missedTab.end());
                ++tabsWalked;
              }
            }),
            0);
  EXPECT_EQ(screen, QRect(0, 0, 1366, 768)) << "run on a 1366x768 screen (on_xvfb.sh)";
  for (const auto &[when, frame] : frames) {
    ASSERT_TRUE(frame.has_value()) << "no frame " << when;
    EXPECT_TRUE(screen.contains(*frame)) << "the window with its frame " << when << ": " << frame->x() << ","
                                         << frame->y() << " " << frame->width() << "x" << frame->height();
  }
  EXPECT_GE(frames.size(), 6u);
  EXPECT_TRUE(connected);
  EXPECT_GE(tabsWalked, 4);
  EXPECT_TRUE(missed.empty()) << Describe(missed);
}

// The production-test tab (switched on in Config.xml), the Info box and the list editor on the same
// screen: every control can be reached, each popup opens centred over the main window, and once it is
// closed the main window takes clicks again.
TEST_F(RealWindow, ProductionTestTabAndPopupsCanBeReachedAndGiveTheMainWindowBack) {
  sk::test::WriteFileBytes(kConfigFileName,
                           "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                           "<config kvb_timer_tab=\"1\" log_conv_tab=\"1\" prod_test_tab=\"1\"/>\n");
  ASSERT_EQ(ReadConfig(), 0);
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  std::vector<Unreachable> missed;
  bool prodTestShown = false;
  struct PopupSeen {
    std::string name;
    bool opened = false, closed = false, mainTakesClicks = false;
    QPoint centre;
  };
  std::vector<PopupSeen> popups;
  QPoint mainCentre;
  EXPECT_EQ(
      RunWindow(
          [&] {
            QWidget *main = PanelWidgetOf(Win().handle);
            mainCentre = main->frameGeometry().center();
            if ((prodTestShown = ShowTab(Win().zorvik_production_test_handleG))) {
              Serve(300ms);
              Screenshot("production_test");
              auto seen = Walk(Win().zorvik_production_test_handleG, "production test");
              missed.insert(missed.end(), seen.begin(), seen.end());
            }
            ShowTab(Win().adjustor_handleG);
            // The popup, the button that opens it and the one that closes it.
            const std::tuple<const char *, int, QWidget *, int> cases[] = {
                {"Info box", Win().info_handleG, ControlWidgetOf(Win().handle, 2), 3},
                {"list editor", Win().paralistedit_handleG, ControlWidgetOf(Win().adjustor_handleG, 30), 9}};
            for (const auto &[name, panel, opener, closer] : cases) {
              PopupSeen seen;
              seen.name = name;
              QWidget *popup = PanelWidgetOf(panel);
              seen.opened =
                  Click(opener) &&
                  WaitUntil([&] { return Shown(popup) && QApplication::activeWindow() == popup; }, 10s);
              if (seen.opened) {
                Serve(300ms); // placed by the window manager
                seen.centre = popup->frameGeometry().center();
                Screenshot(std::string(name == std::string("Info box") ? "info" : "editor"));
                auto unreachable = Walk(panel, name);
                missed.insert(missed.end(), unreachable.begin(), unreachable.end());
                seen.closed = Click(ControlWidgetOf(panel, closer)) &&
                              WaitUntil([&] { return !popup->isVisible(); }, 10s);
                seen.mainTakesClicks = seen.closed && ShowTab(Win().zorvik_production_test_handleG) &&
                                       ShowTab(Win().adjustor_handleG);
              }
              popups.push_back(seen);
            }
          },
          "set.xml"),
      0);
  EnableProdTest(0);
  EXPECT_TRUE(prodTestShown) << "no production-test tab";
  ASSERT_EQ(popups.size(), 2u);
  for (const auto &popup : popups) {
    EXPECT_TRUE(popup.opened) << popup.name << " did not open with the focus";
    EXPECT_TRUE(popup.closed) << popup.name << " did not close";
    EXPECT_TRUE(popup.mainTakesClicks) << "the main window takes no clicks after the " << popup.name;
    // The main window may reach below the screen: a popup then stays on the screen, so vertically
    // it lies within reach of the centre.
    EXPECT_LE(std::abs(popup.centre.x() - mainCentre.x()), 30) << popup.name;
    EXPECT_LE(std::abs(popup.centre.y() - mainCentre.y()), 120) << popup.name;
  }
  EXPECT_TRUE(missed.empty()) << Describe(missed);
}

TEST_F(RealWindow, TabGrowsWithTheWindow) {
  QSize before, after, pageBefore, pageAfter;
  EXPECT_EQ(RunWindow([&] {
              QWidget *main = PanelWidgetOf(Win().handle);
              auto *tabs = qobject_cast<QTabWidget *>(ControlWidgetOf(Win().handle, Win().tabCtrlG));
              before = tabs->size();
              pageBefore = tabs->currentWidget()->size();
              main->resize(main->width() + 150, main->height() - 120);
              WaitUntil([&] { return tabs->size() != before; }, 5s);
              Serve(200ms);
              after = tabs->size();
              pageAfter = tabs->currentWidget()->size();
            }),
            0);
  EXPECT_EQ(after.width(), before.width() + 150);
  EXPECT_EQ(after.height(), before.height() - 120);
  EXPECT_EQ(pageAfter.height(), pageBefore.height() - 120) << "the page follows its tab";
}

} // namespace
