// Keyboard-only use of the window on a real X server: Tab and Shift+Tab leave a table as in desktop
// programs while the arrow keys move between its cells, and Tab runs through a panel in reading order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include <iterator>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "shell/gui/para_table.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

// Control number of the table on the Win().adjustor_handleG panel. It is cast to QTableWidget
// below and read back through ui::GetTableCellVal.
constexpr int kParaTable = 6;
// Control number of the field on the same panel that Tab should reach after the table.
constexpr int kEditorField = 11;

// The flags are set inside RunWindow's callback and checked after it returns. An early return
// leaves the rest false, so the assertions show which step failed.
TEST_F(RealWindow, TabLeavesTheParameterTableForTheEditorFieldAndShiftTabComesBack) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  bool tableFocused = false, editorAfterTab = false, tableAfterShiftTab = false;
  int rowAfterDown = -1;
  EXPECT_EQ(RunWindow(
                [&] {
                  if (!ShowTab(Win().adjustor_handleG)) {
                    return;
                  }
                  auto *table =
                      qobject_cast<QTableWidget *>(ControlWidgetOf(Win().adjustor_handleG, kParaTable));
                  QWidget *editor = ControlWidgetOf(Win().adjustor_handleG, kEditorField);
                  // Clicking the centre of cell (0,0) makes row 0 current, so one Down should make
                  // row 1 current.
                  Click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
                  if (!(tableFocused = WaitUntil([&] { return table->hasFocus(); }, 5s))) {
                    return;
                  }
                  Key("Down");
                  // Keys arrive only when the window is served, hence the wait. The row is read
                  // even if the wait timed out, so a failure reports the row actually reached.
                  WaitUntil([&] { return table->currentRow() == 1; }, 5s);
                  rowAfterDown = table->currentRow();
                  Key("Tab");
                  editorAfterTab = WaitUntil([&] { return editor->hasFocus(); }, 5s);
                  Screenshot("tabbed");
                  Key("shift+Tab");
                  tableAfterShiftTab = WaitUntil([&] { return table->hasFocus(); }, 5s);
                },
                "set.xml"),
            0);
  // An assertion, because without focus in the table none of the later steps ran.
  ASSERT_TRUE(tableFocused);
  EXPECT_EQ(rowAfterDown, 1) << "the arrow keys move between the cells";
  EXPECT_TRUE(editorAfterTab) << "Tab leaves the table for the field after it";
  EXPECT_TRUE(tableAfterShiftTab) << "Shift+Tab comes back to the table";
}

// Tab or Shift+Tab while a cell is being edited: the table is left all the same, and what was typed is
// taken through the table's checks, or refused with the reason shown, never dropped in silence.
struct LeaveCase {
  // Becomes the test's name suffix through the lambda at the end of the file.
  const char *name;
  // Handed to Key as written, e.g. "shift+Tab".
  const char *keys;
  const char *typed;
  const char *kept; // in the set afterwards
  // True when a message box is expected. Its handler is then armed before the keys are pressed.
  bool refused;
};

class LeaveWhileEditing : public RealWindow, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveWhileEditing, TakesOrRefusesWhatWasTyped) {
  const LeaveCase &c = GetParam();
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  bool editorOpened = false, editorClosed = false, left = false, editorFieldFocused = false;
  std::string typed, cell, kept, message;
  EXPECT_EQ(RunWindow(
                [&] {
                  auto *table =
                      qobject_cast<QTableWidget *>(ControlWidgetOf(Win().adjustor_handleG, kParaTable));
                  // P.002 is the set's second entry, which is also the second row of the table.
                  const QModelIndex second = table->model()->index(1, 0); // P.002 = 222
                  // The QPointer turns null if the editor is deleted, so the checks below can tell
                  // that it closed on its own.
                  QPointer<QLineEdit> editor = OpenCellEditorByDoubleClick(table, second);
                  if (!(editorOpened = editor != nullptr)) {
                    return;
                  }
                  // Selects the old text so the typed text replaces it.
                  Key("ctrl+a");
                  Type(c.typed);
                  WaitUntil([&] { return editor == nullptr || editor->text() == c.typed; }, 5s);
                  typed = editor == nullptr ? "(editor closed)" : editor->text().toStdString();
                  if (c.refused) {
                    // The handler is armed before the key that brings up the modal box. Return
                    // closes the box instead of leaving it to block the test, and the box's text
                    // is kept for the last expectation.
                    WhenDialogShows([&](QWidget *dialog) {
                      if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                        message = box->text().toStdString();
                      }
                      Screenshot("refused");
                      Key("Return");
                    });
                  }
                  Key(c.keys);
                  // The cell editor is a child of the table, so it must be gone before the focus
                  // can count as having left.
                  editorClosed = WaitUntil([&] { return !CellEditorOpen(table); }, 10s);
                  if (c.refused) {
                    WaitUntil([&] { return !message.empty() && OpenDialog() == nullptr; }, 20s);
                  }
                  // Serving lets pending focus changes settle before focusWidget is read.
                  Serve(300ms);
                  QWidget *focus = QApplication::focusWidget();
                  left = focus != nullptr && focus != table && !table->isAncestorOf(focus);
                  editorFieldFocused = focus == ControlWidgetOf(Win().adjustor_handleG, kEditorField);
                  Screenshot("left");
                  ui::Value value;
                  // {1, 2} is column 1, row 2 counted from 1: the cell of model index (1, 0).
                  ui::GetTableCellVal(Win().adjustor_handleG, kParaTable, {1, 2}, value);
                  cell = ui::ValueAsText(value);
                  // std::next reads the second node of appListG, the entry behind row 2.
                  kept = std::next(Lists().appListG.begin())->entry.value;
                },
                "set.xml"),
            0);
  ASSERT_TRUE(editorOpened) << "no cell editor opened";
  EXPECT_EQ(typed, c.typed);
  EXPECT_TRUE(editorClosed) << "the cell editor stayed open";
  EXPECT_TRUE(left) << "the focus stayed in the table";
  // Only an accepted Tab must land on the editor field. Every other case only requires the focus
  // to be outside the table.
  if (std::string(c.keys) == "Tab" && !c.refused) {
    EXPECT_TRUE(editorFieldFocused) << "Tab goes on to the field after the table";
  }
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(cell, c.kept) << "the table shows what the set holds";
  EXPECT_EQ(message, c.refused ? "This is not a valid value!\n" : "");
}

// For example, "1F" and "333" are kept as typed, while "XYZ" and "G1" are refused and the set
// keeps 222.
INSTANTIATE_TEST_SUITE_P(Keys, LeaveWhileEditing,
                         ::testing::Values(LeaveCase{"TabTakesAValue", "Tab", "1F", "1F", false},
                                           LeaveCase{"ShiftTabTakesAValue", "shift+Tab", "333", "333", false},
                                           LeaveCase{"TabShowsWhyAValueIsRefused", "Tab", "XYZ", "222", true},
                                           LeaveCase{"ShiftTabShowsWhyAValueIsRefused", "shift+Tab", "G1",
                                                     "222", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
