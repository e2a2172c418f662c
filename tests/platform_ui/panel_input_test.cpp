// Panel-level input delivery: a tab page's callback sees keys and clicks before its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/panel_input.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "tests/support/offscreen_panels.h"

namespace ui {
namespace {

using sk::test::Click;
using sk::test::Pump;
using sk::test::Widget;

// Panel 2 has the panel callback OnPage and becomes a tab page of canvas 23 on panel 1; field 7
// stays on panel 1, outside the page.
constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Main" width="500" height="400">
    <control number="7" kind="string" label="Version" x="150" y="30" width="200" height="24"/>
    <control number="23" kind="canvas" x="10" y="100" width="480" height="290"/>
  </panel>
  <panel number="2" title="Page" width="470" height="260" callback="OnPage">
    <control number="4" kind="string" label="From" x="10" y="30" width="120" height="24"/>
    <control number="5" kind="command" label="Go" x="10" y="80" width="80" height="28" callback="OnGo"/>
  </panel>
</uir>)";

// Filled by OnPage with each key press or left click and its first data value: the key code for
// keys, 0 for the clicks seen here.
std::vector<std::pair<int, int>> gPanelEvents; // event, data 1
int gCommits = 0;
// When true, OnPage returns 1 for keys and clicks, and the tests show that the control then never
// sees them.
bool gSwallow = false;

int OnPage(int, int event, void *, int data1, int) {
  if (event == EVENT_KEYPRESS || event == EVENT_LEFT_CLICK) {
    gPanelEvents.emplace_back(event, data1);
    return gSwallow ? 1 : 0;
  }
  return 0;
}
// Counts the Go button's commits, to tell whether a click got through.
int OnGo(int, int, int event, void *, int, int) {
  gCommits += event == EVENT_COMMIT ? 1 : 0;
  return 0;
}

class PanelInput : public ::testing::Test {
protected:
  // Unlike the other fixtures, each test here makes and ends its own QtUserInterface; argc and
  // argv are static so they stay valid for the whole life of the application object.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_platform_ui";
    static char *argv[] = {name, nullptr};
    interface_ = std::make_unique<QtUserInterface>(argc, argv);
    gPanelEvents.clear();
    gCommits = 0;
    gSwallow = false;
    std::ofstream("MainGUI.uir") << kUir;
    RegisterPanelCallback("OnPage", OnPage);
    RegisterCtrlCallback("OnGo", OnGo);
    main_ = LoadPanel(0, "MainGUI.uir", 1);
    ASSERT_GT(main_, 0) << LastLoadError();
    const int tab = EasyTab_ConvertFromCanvas(main_, 23);
    ASSERT_EQ(EasyTab_LoadPanels(main_, tab, "MainGUI.uir", {{2, &page_}}), UI_OK);
    DisplayPanel(main_);
    Pump();
  }
  void TearDown() override {
    DiscardPanel(main_);
    // The interface ends only after the panel is discarded.
    interface_.reset();
  }
  // Sends the key press straight to the widget; the text stays empty for keys such as Esc.
  static void Key(QWidget *target, int key, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }

  std::unique_ptr<QtUserInterface> interface_;
  int main_ = 0;
  int page_ = 0;
};

TEST_F(PanelInput, KeysInsideThePanelAndEscInItsWindowReachItsCallbackFirst) {
  auto *field = Widget<QLineEdit>(page_, 4);
  auto *outside = Widget<QLineEdit>(main_, 7);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(outside, nullptr);
  // Before DeliverInputToPanel is called, the panel callback receives no keys at all.
  Key(field, Qt::Key_A, "a");
  EXPECT_TRUE(gPanelEvents.empty()) << "no panel-level keys until the program asks for them";

  ASSERT_TRUE(DeliverInputToPanel(page_));
  // A second call still succeeds, and the key that follows is recorded only once, as the single
  // entry checked below shows.
  ASSERT_TRUE(DeliverInputToPanel(page_)) << "a second call delivers nothing twice";
  field->clear();
  gSwallow = true;
  Key(field, Qt::Key_B, "b");
  EXPECT_EQ(gPanelEvents, (std::vector<std::pair<int, int>>{{EVENT_KEYPRESS, 'b'}}));
  EXPECT_EQ(field->text(), "") << "swallowed before the field saw it";

  gSwallow = false;
  Key(field, Qt::Key_C, "c");
  EXPECT_EQ(field->text(), "c");

  gPanelEvents.clear();
  Key(outside, Qt::Key_D, "d");
  Key(outside, Qt::Key_Escape);
  EXPECT_EQ(gPanelEvents, (std::vector<std::pair<int, int>>{{EVENT_KEYPRESS, VAL_ESC_VKEY}}))
      << "of the window's other keys only Esc";
  // A handle of no panel makes the call return false.
  EXPECT_FALSE(DeliverInputToPanel(page_ + 100));
}

TEST_F(PanelInput, ClicksOnItsControlsCanBeSwallowed) {
  ASSERT_TRUE(DeliverInputToPanel(page_));
  auto *button = Widget<QPushButton>(page_, 5);
  ASSERT_NE(button, nullptr);
  gSwallow = true;
  // Pumping after the click lets it be handled; while swallowed, the button never commits.
  Click(button);
  Pump();
  EXPECT_EQ(gPanelEvents, (std::vector<std::pair<int, int>>{{EVENT_LEFT_CLICK, 0}}));
  EXPECT_EQ(gCommits, 0);
  gSwallow = false;
  Click(button);
  Pump();
  EXPECT_EQ(gCommits, 1);
}

} // namespace
} // namespace ui
