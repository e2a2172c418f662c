// How the window layer draws and fits what the program shows (offscreen): device displays, progress
// bars that end full, tab pages that scroll in a tab that grows with its window, and the focus given by
// the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>

#include <fstream>

#include "platform/ui/display_widgets.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "tests/platform_ui/interface_per_suite.h"
#include "tests/support/offscreen_panels.h"

namespace ui {
namespace {

using sk::test::Pump;
using sk::test::Widget;

// Panel 1's canvas 23 becomes the tab, and panels 2 and 3 become its pages. Panel 2 is 700 high
// while the canvas is 340, so that page must scroll. The control numbers here are the ones the
// tests use.
constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Main" width="600" height="400">
    <control number="2" kind="command" label="Quit" x="10" y="10" width="80" height="26"/>
    <control number="23" kind="canvas" x="10" y="50" width="580" height="340"/>
  </panel>
  <panel number="2" title="Tall" width="560" height="700">
    <control number="4" kind="progress" x="10" y="10" width="300" height="20"/>
    <control number="5" kind="table" x="10" y="40" width="240" height="52" mode="indicator" columns=";;;;;;;;;;;;;;;" rows="2" charcells="16"/>
    <control number="6" kind="textmsg" x="10" y="66" width="240" height="26" charcells="16"/>
    <control number="7" kind="led" x="300" y="40" width="20" height="4" visible="0" segment="h" oncolor="0xE01010" offcolor="0xE6DADA"/>
    <control number="8" kind="table" label="Ids" x="10" y="120" width="200" height="100" columns="Serial number"/>
    <control number="9" kind="command" label="Bottom" x="10" y="660" width="100" height="30"/>
    <control number="10" kind="command" label="Top" x="400" y="10" width="100" height="30"/>
  </panel>
  <panel number="3" title="Short" width="560" height="200">
    <control number="2" kind="command" label="Here" x="10" y="10" width="100" height="30"/>
    <control number="3" kind="numeric" label="Next" x="10" y="80" width="100" height="26" min="0" max="65534" format="hex"/>
  </panel>
</uir>)";

class FitAndFinish : public InterfacePerSuite {
protected:
  // The resource is written to the working folder before every test, because LoadPanel reads it
  // from the file by name. The page handles are written into tall_ and short_ through the pointers
  // in the list.
  void SetUp() override {
    std::ofstream("MainGUI.uir") << kUir;
    main_ = LoadPanel(0, "MainGUI.uir", 1);
    ASSERT_GT(main_, 0) << LastLoadError();
    tab_ = EasyTab_ConvertFromCanvas(main_, 23);
    ASSERT_EQ(EasyTab_LoadPanels(main_, tab_, "MainGUI.uir", {{2, &tall_}, {3, &short_}}), UI_OK);
    DisplayPanel(main_);
    Pump();
  }
  void TearDown() override { DiscardPanel(main_); }
  // The dynamic_cast returns null when the view is not a QWidget.
  static QWidget *View(int panel) { return dynamic_cast<QWidget *>(ViewOf(panel)); }

  int main_ = 0, tab_ = 0, tall_ = 0, short_ = 0;
};

// A bar whose background turns to VAL_DK_GREEN is drawn full, yet GetCtrlVal still returns the
// value the program set; grey again with value 0 empties it.
TEST_F(FitAndFinish, ProgressBarPaintedInItsFillColourIsFull) {
  SetCtrlVal(tall_, 4, 97);
  SetCtrlAttribute(tall_, 4, ATTR_TEXT_BGCOLOR, 0xC0C0C0);
  Pump();
  auto *bar = Widget<QProgressBar>(tall_, 4);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 97);
  SetCtrlAttribute(tall_, 4, ATTR_TEXT_BGCOLOR, VAL_DK_GREEN); // the transfer is complete
  Pump();
  EXPECT_EQ(bar->value(), bar->maximum());
  int value = 0;
  GetCtrlVal(tall_, 4, value);
  EXPECT_EQ(value, 97) << "the program's value stays";
  SetCtrlAttribute(tall_, 4, ATTR_TEXT_BGCOLOR, 0xC0C0C0); // the next transfer starts
  SetCtrlVal(tall_, 4, 0);
  Pump();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(FitAndFinish, CharacterDisplayShowsEveryCellInOneFixedPitch) {
  const std::string line1 = "Door open  12:34";
  // The literal is split after the escape because a hex escape goes on as long as hex digits
  // follow, and C would be taken into it.
  const std::string line2 = "Err 0x1A \xB0"
                            "C    !";
  for (int c = 1; c <= 16; ++c) {
    // Cells are addressed as {column, row}, both counted from 1; cell 9 of row 2 is left empty,
    // and the display shows a blank there at index 8.
    SetTableCellVal(tall_, 5, {c, 1}, line1.substr(static_cast<size_t>(c - 1), 1));
    SetTableCellVal(tall_, 5, {c, 2}, c == 9 ? std::string() : line2.substr(static_cast<size_t>(c - 1), 1));
  }
  SetCtrlVal(tall_, 6, std::string("   _"));
  Pump();
  auto *display = Widget<CharCellWidget>(tall_, 5);
  ASSERT_NE(display, nullptr) << "drawn as a character display, not a grid with scroll bars";
  ASSERT_EQ(display->Rows().size(), 2u);
  EXPECT_EQ(display->Rows()[0], QString::fromLatin1(line1.c_str()));
  EXPECT_EQ(display->Rows()[1].size(), 16) << "an empty cell is a blank";
  EXPECT_EQ(display->Rows()[1].at(8), QChar(' '));
  EXPECT_TRUE(QFontInfo(display->CellFont()).fixedPitch());
  auto *cursor = Widget<CharCellWidget>(tall_, 6);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->Rows(), std::vector<QString>{"   _"});
  EXPECT_EQ(cursor->CellFont().pixelSize(), display->CellFont().pixelSize())
      << "the cursor line marks the display's cells";
}

// Control 7 starts with visible="0" in the resource. ATTR_VISIBLE decides whether the segment is
// lit, but the widget stays shown either way. The oncolor 0xE01010 becomes QColor(0xE0, 0x10,
// 0x10).
TEST_F(FitAndFinish, SegmentIsDrawnLitOrUnlit) {
  auto *segment = Widget<SegmentWidget>(tall_, 7);
  ASSERT_NE(segment, nullptr);
  EXPECT_TRUE(segment->isVisibleTo(View(tall_))) << "an unlit segment is still drawn";
  EXPECT_FALSE(segment->Lit());
  SetCtrlAttribute(tall_, 7, ATTR_VISIBLE, 1);
  Pump();
  EXPECT_TRUE(segment->Lit());
  EXPECT_EQ(segment->litColour, QColor(0xE0, 0x10, 0x10));
  SetCtrlAttribute(tall_, 7, ATTR_VISIBLE, 0);
  Pump();
  EXPECT_FALSE(segment->Lit());
  EXPECT_TRUE(segment->isVisibleTo(View(tall_)));
}

TEST_F(FitAndFinish, TabGrowsWithTheWindowAndATallPageScrolls) {
  QWidget *window = View(main_);
  auto *tabs = Widget<QTabWidget>(main_, tab_);
  ASSERT_NE(tabs, nullptr);
  EXPECT_LT(window->minimumHeight(), 400) << "the window may be smaller than its design";
  window->resize(900, 700);
  Pump();
  // The canvas sits at x 10 and y 50 with a width of 580 and a height of 340 in a 600 by 400
  // panel, which leaves margins of 10 to the right and bottom. At 900 by 700 the tab is
  // 900-10-10=880 wide and 700-50-10=640 high.
  EXPECT_EQ(tabs->geometry(), QRect(10, 50, 880, 640)) << "margins to the right and bottom kept";

  window->resize(window->minimumSize());
  Pump();
  QWidget *page = View(tall_);
  ASSERT_EQ(tabs->currentWidget(), page);
  EXPECT_LT(page->height(), 700) << "the page is not cut to its design size";
  auto *bar = page->findChild<QScrollBar *>("panelScrollVertical");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisibleTo(page));
  QWidget *bottom = Widget<QWidget>(tall_, 9);
  // The bottom control is placed at y 660 in the design, below what the shrunk page shows.
  EXPECT_FALSE(page->rect().contains(bottom->geometry()));
  bar->setValue(bar->maximum()); // as a drag of the bar would
  Pump();
  // The rectangle left of the scroll bar and as high as the page is the part of the page that can
  // be seen.
  EXPECT_TRUE(QRect(0, 0, bar->x(), page->height()).contains(bottom->geometry()))
      << "the bottom control is scrolled into view";

  bar->setValue(0);
  Pump();
  bottom->setFocus(); // a Tab key press gets there the same way
  Pump();
  EXPECT_TRUE(QRect(0, 0, bar->x(), page->height()).contains(bottom->geometry()))
      << "a control that gets the focus is scrolled into view";

  // The window goes back to a large size first, so that the 200-high short page fits without
  // scrolling.
  window->resize(900, 700);
  tabs->setCurrentIndex(1);
  Pump();
  int active = 0;
  EasyTab_GetActivePanel(main_, tab_, active);
  EXPECT_EQ(active, short_) << "a click on a tab still reaches the program";
  EXPECT_FALSE(View(short_)->findChild<QScrollBar *>("panelScrollVertical")->isVisibleTo(View(short_)))
      << "a page that fits does not scroll";
}

// A click on a button that dims itself (Read on a tall page) hands the focus to another control: the
// page stays where the user had scrolled it.
TEST_F(FitAndFinish, DimmingTheFocusedControlLeavesThePageWhereItWas) {
  View(main_)->resize(View(main_)->minimumSize());
  Pump();
  QWidget *page = View(tall_);
  auto *bar = page->findChild<QScrollBar *>("panelScrollVertical");
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisibleTo(page));
  bar->setValue(bar->maximum());
  Pump();
  QWidget *bottom = Widget<QWidget>(tall_, 9);
  bottom->setFocus();
  Pump();
  ASSERT_EQ(View(main_)->focusWidget(), bottom);
  const int scrolled = bar->value();

  // Each pass gives the focus back to the control and then dims or hides it. Afterwards the
  // attribute is restored so that the next pass starts from the same state.
  for (const int attribute : {ATTR_DIMMED, ATTR_VISIBLE}) {
    SCOPED_TRACE(attribute == ATTR_DIMMED ? "dimmed" : "hidden");
    bottom->setFocus();
    Pump();
    SetCtrlAttribute(tall_, 9, attribute, attribute == ATTR_DIMMED ? 1 : 0);
    Pump();
    EXPECT_NE(View(main_)->focusWidget(), bottom) << "the focus moved on, as Qt does";
    EXPECT_EQ(bar->value(), scrolled) << "the page did not jump to the control that took the focus";
    SetCtrlAttribute(tall_, 9, attribute, attribute == ATTR_DIMMED ? 0 : 1);
    Pump();
  }
}

TEST_F(FitAndFinish, ProgramGivesATableTheFocusOnItsActiveCell) {
  // Three rows are added to table 8, which the resource creates without rows.
  InsertTableRows(tall_, 8, -1, 3);
  // The active cell {1, 3} is column 1 and row 3 counted from 1, which Qt reports from 0 as row 2
  // and column 0.
  SetActiveTableCell(tall_, 8, {1, 3});
  SetActiveCtrl(tall_, 8);
  Pump();
  auto *table = Widget<QTableWidget>(tall_, 8);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(View(main_)->focusWidget(), table);
  EXPECT_EQ(table->currentRow(), 2);
  EXPECT_EQ(table->currentColumn(), 0);
}

} // namespace
} // namespace ui

namespace ui {
namespace {

// A table whose rows have no labels shows no row header, not even an empty sliver beside its cells.
TEST_F(FitAndFinish, TableShowsARowHeaderOnlyForLabelledRows) {
  // The rows inserted carry no labels, so the vertical header is hidden; giving one row a label
  // shows it.
  InsertTableRows(tall_, 8, -1, 3);
  Pump();
  auto *table = Widget<QTableWidget>(tall_, 8);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->verticalHeader()->isHidden());
  EXPECT_FALSE(table->horizontalHeader()->isHidden()) << "its column labels stay";
  SetTableRowLabel(tall_, 8, 1, "P.001");
  Pump();
  EXPECT_FALSE(table->verticalHeader()->isHidden());
}

// Tab runs through a page in reading order, not in the order the resource lists the controls.
TEST_F(FitAndFinish, TabOrderFollowsReadingOrder) {
  // Control 10 stands at the top right (y 10) but is listed last in the resource, so reading order
  // puts it before table 8 (y 120) and button 9 (y 660).
  auto *top = Widget<QWidget>(tall_, 10);
  ASSERT_NE(top, nullptr);
  const auto nextTabStop = [](QWidget *from) {
    QWidget *next = from->nextInFocusChain();
    // A widget is skipped when it takes no Tab focus or hands its focus to a proxy. The loop stops
    // if it comes back to the start.
    while (next != from && ((next->focusPolicy() & Qt::TabFocus) == 0 || next->focusProxy() != nullptr)) {
      next = next->nextInFocusChain();
    }
    return next;
  };
  QWidget *afterTop = nextTabStop(top);
  EXPECT_EQ(afterTop, Widget<QWidget>(tall_, 8));
  EXPECT_EQ(nextTabStop(afterTop), Widget<QWidget>(tall_, 9));
}

// A number the resource marks hexadecimal is shown and typed as parameter numbers are written.
TEST_F(FitAndFinish, HexadecimalNumericShowsAndTakesHexadecimalDigits) {
  SetCtrlVal(short_, 3, 0x983);
  Pump();
  auto *spin = Widget<QDoubleSpinBox>(short_, 3);
  ASSERT_NE(spin, nullptr);
  auto *line = spin->findChild<QLineEdit *>();
  ASSERT_NE(line, nullptr);
  // 0x983 is shown as 983 without a prefix, and 0x1F is padded to at least three digits as 01F.
  EXPECT_EQ(line->text(), "983");
  SetCtrlVal(short_, 3, 0x1F);
  Pump();
  EXPECT_EQ(line->text(), "01F");
  // A lowercase a is accepted, and interpretText turns the typed text into the value 0xA01.
  line->setText("a01");
  spin->interpretText();
  EXPECT_EQ(spin->value(), 0xA01);
}

} // namespace
} // namespace ui
