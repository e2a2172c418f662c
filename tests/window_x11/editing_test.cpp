// Editing on a real display while the timer refreshes the window: what the user types stays as typed,
// cell editors keep to the value's length, header fields commit when left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableWidget>

#include <cstring>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "protocol/para_header.h"
#include "shell/gui/para_table.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

using namespace x11;

constexpr int kTsReadButton = 4;
constexpr int kTsProgramTable = 11;
constexpr int kPriorityColumn = 4;

QTableWidget *ParameterTable() {
  return qobject_cast<QTableWidget *>(ControlWidgetOf(Win().adjustor_handleG, 6));
}

// Opens the editor of the value cell of a row (counted from 1) with a double click.
QLineEdit *OpenCellEditor(QTableWidget *table, int row) {
  // Rows are counted from 1 and the value sits in the first model column, so row 2 opens model
  // index (1, 0).
  const QModelIndex index = table->model()->index(row - 1, 0);
  QLineEdit *editor = OpenCellEditorByDoubleClick(table, index);
  // A missing editor is recorded as a failure here, and the caller still has to stop on the null
  // it gets back.
  if (editor == nullptr) {
    ADD_FAILURE() << "no cell editor opened in row " << row;
  }
  return editor;
}

// Reads the cell through the window's own accessor, which takes {column, row} counted from 1, so
// the test sees the value the program keeps and not just the widget's text.
std::string CellText(int row) {
  ui::Value value;
  ui::GetTableCellVal(Win().adjustor_handleG, 6, {1, row}, value);
  return ui::ValueAsText(value);
}

TEST_F(RealWindow, TypingIntoAValueCellWhileTheTimerRefreshesKeepsWhatWasTyped) {
  ASSERT_TRUE(StartController());
  bool read = false;
  std::string inEditor, committed, listed;
  EXPECT_EQ(RunWindow([&] {
              // If Connect fails, read stays false and the ASSERT after RunWindow stops the test.
              if (!Connect() || !(read = ReadFromController())) {
                return;
              }
              QTableWidget *table = ParameterTable();
              // The QPointer turns null if a refresh destroys the editor, which is why every later
              // use checks for nullptr and records "(editor closed)".
              QPointer<QLineEdit> editor = OpenCellEditor(table, 2); // P.002 = 222
              if (editor == nullptr) {
                return;
              }
              // Selecting all first makes the typed text replace the old value instead of being
              // added to it.
              Key("ctrl+a");
              Type("1234");
              Serve(3500ms); // three ticks or more refresh the tab while the editor is open
              Type("5678");
              // The wait also ends when the editor is gone, so a closed editor fails on the
              // comparison and does not hang.
              WaitUntil([&] { return editor == nullptr || editor->text() == "12345678"; }, 5s);
              Screenshot("typed");
              inEditor = editor == nullptr ? "(editor closed)" : editor->text().toStdString();
              Key("Return");
              WaitUntil([&] { return !CellEditorOpen(table); }, 5s);
              Serve(1500ms);
              committed = CellText(2);
              // The second entry of appListG is the one behind row 2; this needs the read to have
              // filled at least two entries.
              listed = std::next(Lists().appListG.begin())->entry.value;
            }),
            0);
  ASSERT_TRUE(read);
  EXPECT_EQ(inEditor, "12345678");
  EXPECT_EQ(committed, "12345678");
  EXPECT_EQ(listed, "12345678") << "the set that is saved and written holds what was typed";
}

TEST_F(RealWindow, ValueCellEditorTakesElevenCharactersAtMost) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  std::string inEditor, committed, listed;
  // No controller is started here: the window runs with the set file written above.
  EXPECT_EQ(RunWindow(
                [&] {
                  QPointer<QLineEdit> editor = OpenCellEditor(ParameterTable(), 1);
                  if (editor == nullptr) {
                    return;
                  }
                  Key("ctrl+a");
                  // Fifteen characters are typed and only the first eleven, "123456789AB", may be
                  // kept.
                  Type("123456789ABCDEF");
                  // Every key has arrived once the text is full or has all of them.
                  WaitUntil(
                      [&] {
                        // A capped editor ends in "AB" once the eleventh key has arrived; ending
                        // in "F" means all fifteen were taken, and the checks below then fail.
                        return editor == nullptr || editor->text().endsWith("AB") ||
                               editor->text().endsWith("F");
                      },
                      5s);
                  Screenshot("typed");
                  inEditor = editor == nullptr ? "(editor closed)" : editor->text().toStdString();
                  Key("Return");
                  WaitUntil([] { return !CellEditorOpen(ParameterTable()); }, 5s);
                  committed = CellText(1);
                  // The front entry belongs to row 1, the cell that was edited.
                  listed = Lists().appListG.front().entry.value;
                },
                "set.xml"),
            0);
  EXPECT_EQ(inEditor, "123456789AB") << "the editor shows no more than is kept";
  EXPECT_EQ(committed, "123456789AB");
  EXPECT_EQ(listed, "123456789AB");
}

// A cell of the time-switch program table edited while the timer refreshes the tab each second: the
// editor keeps what is typed across the ticks, and the program takes it.
TEST_F(RealWindow, EditingAProgramCellWhileTheTimeSwitchTabRefreshesKeepsWhatWasTyped) {
  ASSERT_TRUE(StartController());
  bool read = false;
  std::string inEditorFirst, inEditor, committed;
  EXPECT_EQ(RunWindow([&] {
              if (!Connect() || !ShowTab(Win().timeswitch_handleG)) {
                return;
              }
              Click(ControlWidgetOf(Win().timeswitch_handleG, kTsReadButton));
              // The read counts as done only when the program list is flagged ready and no
              // controller communication is running.
              if (!(read = WaitUntil([] { return TsTab().g_prgListOk == 1 && Main().ctr_comm == 0; }, 90s))) {
                return;
              }
              auto *table =
                  qobject_cast<QTableWidget *>(ControlWidgetOf(Win().timeswitch_handleG, kTsProgramTable));
              // The page back to its top, as the user drags its scroll bar, so the table is in view.
              for (auto *bar : PanelWidgetOf(Win().timeswitch_handleG)->findChildren<QScrollBar *>()) {
                if (bar->orientation() == Qt::Vertical && bar->objectName() == "panelScrollVertical") {
                  // Scrolling to 0 is the same as the user dragging the page back to its top.
                  bar->setValue(0);
                }
              }
              // The read shows its end before the window has the new rows: the cell is taken once the table
              // shows it (an index taken earlier stays invalid, and the clicks land on another cell).
              QModelIndex priority;
              if (!WaitUntil(
                      [&] {
                        // The index is taken again on each poll, because one taken before the rows
                        // arrive stays invalid.
                        priority = table->model()->index(0, kPriorityColumn - 1);
                        return priority.isValid();
                      },
                      10s)) {
                ADD_FAILURE() << "the table shows no programs";
                return;
              }
              Serve(500ms); // the page may still be settling
              QPointer<QLineEdit> editor = OpenCellEditorByDoubleClick(table, priority);
              if (editor == nullptr) {
                QWidget *focus = QApplication::focusWidget();
                ADD_FAILURE() << "no cell editor opened; the focus is on "
                              << (focus != nullptr ? focus->metaObject()->className() : "nothing")
                              << ", screenshot " << Screenshot("no_editor");
                return;
              }
              Key("ctrl+a");
              Type("1");
              // Sleeping through the ticks with a single key typed shows whether a refresh
              // overwrites a text that is only partly typed.
              Serve(3500ms); // three ticks refresh the tab while the editor is open
              // This is taken before the second key, so "1" here proves the ticks left the
              // editor's text alone.
              inEditorFirst = editor == nullptr ? "(editor closed)" : editor->text().toStdString();
              Type("5");
              WaitUntil([&] { return editor == nullptr || editor->text() == "15"; }, 5s);
              Screenshot("typed");
              inEditor = editor == nullptr ? "(editor closed)" : editor->text().toStdString();
              Key("Return");
              WaitUntil([&] { return !CellEditorOpen(table); }, 5s);
              Serve(1500ms);
              ui::Value value;
              // The column comes first, counted from 1, here {4, 1} for the first program's
              // priority.
              ui::GetTableCellVal(Win().timeswitch_handleG, kTsProgramTable, {kPriorityColumn, 1}, value);
              committed = ui::ValueAsText(value);
            }),
            0);
  ASSERT_TRUE(read) << "the programs were not read";
  EXPECT_EQ(inEditorFirst, "1") << "a tick changed the text being typed";
  EXPECT_EQ(inEditor, "15");
  EXPECT_EQ(committed, "15");
}

// The two ways a header field loses focus: the Tab key, or a click on another widget.
enum class Leave { Tab, ClickElsewhere };

struct HeaderCase {
  const char *name;
  int control;
  Leave leave;
  const char *typed;
};

class HeaderField : public RealWindow, public ::testing::WithParamInterface<HeaderCase> {};

// Control 11 maps to the editor name and 17 to the serial; any other number falls through to the
// date, which is control 18 in the cases below.
const char *HeaderOf(int control) {
  return control == 11 ? Files().editor : control == 17 ? Files().serial : Files().date;
}

TEST_P(HeaderField, CommitsWhenLeft) {
  const HeaderCase &c = GetParam();
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  std::string header, shown;
  int unsaved = 0;
  EXPECT_EQ(RunWindow(
                [&] {
                  QWidget *field = ControlWidgetOf(Win().adjustor_handleG, c.control);
                  // Click reports whether the click was delivered, and the field must also hold
                  // the focus before anything is typed.
                  if (!Click(field) || !WaitUntil([&] { return field->hasFocus(); }, 5s)) {
                    ADD_FAILURE() << "the field takes no focus";
                    return;
                  }
                  Key("ctrl+a");
                  Type(c.typed);
                  if (c.leave == Leave::Tab) {
                    Key("Tab");
                  } else {
                    // This point lies inside the parameter table's viewport, away from the header
                    // fields, so the click moves the focus off the field.
                    Click(ParameterTable()->viewport(), QPoint(40, 10));
                  }
                  WaitUntil([&] { return !field->hasFocus(); }, 5s);
                  // Losing the focus and committing the text may not happen together, so the kept
                  // header is polled until it equals the typed text or 5 s pass.
                  WaitUntil([&] { return std::strcmp(HeaderOf(c.control), c.typed) == 0; }, 5s);
                  header = HeaderOf(c.control);
                  ui::GetCtrlVal(Win().adjustor_handleG, c.control, shown);
                  // needtosave is read inside the window's run, right after the commit, and the
                  // test expects it to be 1.
                  unsaved = Win().needtosave;
                },
                "set.xml"),
            0);
  EXPECT_EQ(header, c.typed) << "the text shown is the text kept";
  EXPECT_EQ(shown, c.typed);
  EXPECT_EQ(unsaved, 1) << "the set is marked unsaved";
}

// The date field is tried both ways of leaving; the editor name only by Tab and the serial only by
// a click.
INSTANTIATE_TEST_SUITE_P(Fields, HeaderField,
                         ::testing::Values(HeaderCase{"EditorByTab", 11, Leave::Tab, "Meier"},
                                           HeaderCase{"SerialByClick", 17, Leave::ClickElsewhere, "SN-4711"},
                                           HeaderCase{"DateByTab", 18, Leave::Tab, "01.02.2026"},
                                           HeaderCase{"DateByClick", 18, Leave::ClickElsewhere,
                                                      "03.04.2026"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
