// Fit and finish on a real display: the door-control LCD as a 2x16 character display and the
// seven-segment digits with lit and unlit segments, both blank once the controller is lost; progress
// bars that end full and transfer lamps that light; typing after "Add id" goes into the new row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>

#include <string>

#include "platform/ui/display_widgets.h"
#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/window_x11/frozen_controller.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

// These are control ids on the door-control panel. The segments run from 121 to 152 inclusive,
// which is 32 controls.
constexpr int kDisplaySwitch = 31;
constexpr int kLcd = 173;
constexpr int kFirstSegment = 121;
constexpr int kLastSegment = 152;
// Parametrisation tab.
constexpr int kProgressBar = 21;
constexpr int kReadingLamp = 23;
constexpr int kIdTable = 16;
constexpr int kAddId = 28;

// The cast gives null when the control is missing or is not a character-cell widget.
ui::CharCellWidget *Lcd() {
  return dynamic_cast<ui::CharCellWidget *>(ControlWidgetOf(Win().doorcontrol_handleG, kLcd));
}

// Each row is followed by '|'. Two rows of 16 characters therefore give 16+1+16+1 = 34 characters.
// A missing LCD gives an empty string.
std::string LcdText() {
  auto *lcd = Lcd();
  std::string text;
  for (const auto &row : lcd != nullptr ? lcd->Rows() : std::vector<QString>{}) {
    text += row.toStdString() + "|";
  }
  return text;
}

// A segment counts only if it is both visible and lit. A hidden segment that reports lit is not
// counted.
int LitSegments() {
  int lit = 0;
  for (int control = kFirstSegment; control <= kLastSegment; ++control) {
    auto *segment = dynamic_cast<ui::SegmentWidget *>(ControlWidgetOf(Win().doorcontrol_handleG, control));
    lit += segment != nullptr && segment->isVisible() && segment->Lit() ? 1 : 0;
  }
  return lit;
}

// This counts visible segments whether lit or not, so unlit digits must still be drawn.
int DrawnSegments() {
  int drawn = 0;
  for (int control = kFirstSegment; control <= kLastSegment; ++control) {
    QWidget *segment = ControlWidgetOf(Win().doorcontrol_handleG, control);
    drawn += segment != nullptr && segment->isVisible() ? 1 : 0;
  }
  return drawn;
}

// grab renders the widget as it would appear, and the colour is read at its middle pixel.
QColor CentreColour(QWidget *widget) {
  const QImage image = widget->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

class DisplaysOnRealDisplay : public WindowWithFreezableController {};

TEST_F(DisplaysOnRealDisplay, LcdAndSevenSegmentDisplayShowTheControllerAndGoBlankWhenItIsLost) {
  ASSERT_TRUE(StartFreezableController());
  bool connected = false, lcdShown = false, lcdBlank = false, back = false, segmentsLit = false;
  bool segmentsOut = false, fixedPitch = false;
  std::string lcdText;
  int columns = 0, drawn = 0;
  EXPECT_EQ(RunWindow([&] {
              // The assignment inside the condition keeps the connection result for the ASSERT
              // after RunWindow. Returning early ends the window's script.
              if (!(connected = Connect()) || !ShowTab(Win().doorcontrol_handleG)) {
                return;
              }
              lcdShown = WaitUntil([] { return LcdText().find("Door") != std::string::npos; }, 15s);
              lcdText = LcdText();
              if (auto *lcd = Lcd()) {
                columns = lcd->Columns();
                fixedPitch = QFontInfo(lcd->CellFont()).fixedPitch();
              }
              Screenshot("lcd");
              // A frozen controller must leave ctr_present at 0 and both LCD rows as 16 spaces
              // each.
              controller->Freeze();
              lcdBlank = WaitUntil(
                  [] {
                    return Main().ctr_present == 0 &&
                           LcdText() == std::string(16, ' ') + "|" + std::string(16, ' ') + "|";
                  },
                  15s);
              Screenshot("lcd_lost");
              controller->Thaw();
              back = WaitUntil([] { return Main().ctr_present == 1; }, 20s);
              // The switch stays dimmed until the timer's next look at the tab; a click on it before
              // then is lost, as it would be for a user.
              WaitUntil(
                  [] {
                    QWidget *toggle = ControlWidgetOf(Win().doorcontrol_handleG, kDisplaySwitch);
                    return toggle != nullptr && toggle->isEnabled();
                  },
                  15s);
              // A click that a busy machine lost leaves the switch as it was: the user clicks again.
              for (int attempt = 0; attempt < 3 && !segmentsLit; ++attempt) {
                int mode = 0;
                ui::GetCtrlVal(Win().doorcontrol_handleG, kDisplaySwitch, mode);
                if (mode == 0) {
                  Click(ControlWidgetOf(Win().doorcontrol_handleG, kDisplaySwitch));
                }
                segmentsLit = WaitUntil([] { return LitSegments() > 0; }, 15s);
              }
              drawn = DrawnSegments();
              Screenshot("seven_segments");
              controller->Freeze();
              // The lit count must fall to zero once the controller is lost.
              segmentsOut = WaitUntil([] { return Main().ctr_present == 0 && LitSegments() == 0; }, 15s);
              Screenshot("seven_segments_lost");
              controller->Thaw();
            }),
            0);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(lcdShown) << lcdText;
  EXPECT_EQ(lcdText.size(), 34u) << "two lines of 16 characters: " << lcdText;
  EXPECT_EQ(columns, 16);
  EXPECT_TRUE(fixedPitch);
  EXPECT_TRUE(lcdBlank) << "the LCD keeps the lost controller's text";
  ASSERT_TRUE(back);
  EXPECT_TRUE(segmentsLit);
  EXPECT_EQ(drawn, 32) << "every segment is drawn, lit or unlit";
  EXPECT_TRUE(segmentsOut) << "the digits keep the lost controller's segments";
}

TEST_F(RealWindow, ReadShowsItsLampAndEndsWithAFullBar) {
  ASSERT_TRUE(StartController());
  bool connected = false, lampLit = false, full = false, read = false;
  QColor lamp, barEnd;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = Connect())) {
                return;
              }
              QWidget *led = ControlWidgetOf(Win().adjustor_handleG, kReadingLamp);
              auto *bar = qobject_cast<QProgressBar *>(ControlWidgetOf(Win().adjustor_handleG, kProgressBar));
              ui::DispatchCtrlEvent(Win().adjustor_handleG, 4, ui::EVENT_COMMIT, 0,
                                    0); // Read from controller
              lampLit = WaitUntil(
                  [&] {
                    // A hidden lamp yields an invalid QColor, which never equals green, so the
                    // wait goes on.
                    lamp = led->isVisible() ? CentreColour(led) : QColor();
                    return lamp == QColor(Qt::green);
                  },
                  15s);
              // The finished bar shows for half a second before the transfer's controls go.
              full = WaitUntil(
                  [&] {
                    if (!bar->isVisible()) {
                      return false;
                    }
                    const QImage image = bar->grab().toImage();
                    // The pixel 6 from the bar's right edge, at mid-height, must show the fill
                    // colour 0x008000 before the bar counts as full.
                    barEnd = image.pixelColor(image.width() - 6, image.height() / 2);
                    return barEnd == QColor(0x00, 0x80, 0x00);
                  },
                  30s);
              Screenshot("read_complete");
              // ctr_comm back at 0 with pcok at 1 marks the read as finished. The wait uses
              // WaitUntil's default timeout.
              read = WaitUntil([] { return Main().ctr_comm == 0 && Win().pcok == 1; });
            }),
            0);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(lampLit) << "the reading lamp shows " << lamp.name().toStdString();
  EXPECT_TRUE(full) << "the bar's end shows " << barEnd.name().toStdString();
  EXPECT_TRUE(read);
}

TEST_F(RealWindow, TypingAfterAddIdGoesIntoTheNewRow) {
  ASSERT_TRUE(StartController());
  bool connected = false, read = false, focused = false;
  std::string cell;
  int rows = 0;
  EXPECT_EQ(RunWindow([&] {
              // The table is only worked on after a completed read from the controller.
              if (!(connected = Connect()) || !(read = ReadFromController())) {
                return;
              }
              auto *table = qobject_cast<QTableWidget *>(ControlWidgetOf(Win().adjustor_handleG, kIdTable));
              Click(ControlWidgetOf(Win().adjustor_handleG, kAddId));
              focused = WaitUntil(
                  [&] {
                    // Focus may sit on an editor inside the table or on the table itself. Either
                    // means Add id moved it off the button.
                    return table->isAncestorOf(QApplication::focusWidget()) ||
                           QApplication::focusWidget() == table;
                  },
                  10s);
              Type("4711");
              Key("Return");
              Serve(500ms);
              // With one row expected, the cell {1, rows} is the row that Add id created.
              ui::GetNumTableRows(Win().adjustor_handleG, kIdTable, rows);
              ui::Value value;
              ui::GetTableCellVal(Win().adjustor_handleG, kIdTable, {1, rows}, value);
              cell = ui::ValueAsText(value);
              Screenshot("add_id");
            }),
            0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(read);
  EXPECT_TRUE(focused) << "the focus stayed on the button";
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cell, "4711");
}

} // namespace
