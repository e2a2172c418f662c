// The list editor's two tables on a real display: a value typed into the set or into the pool reaches
// the set with the checks of the parametrisation table, and Close shows it there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "shell/gui/para_table.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kListEditorButton = 30;
constexpr int kParaTable = 6;
constexpr int kPoolTable = 2;
constexpr int kSetTable = 7;
constexpr int kPoolToSetAll = 3;
constexpr int kSetToPool = 5;
constexpr int kClose = 9;

QTableWidget *Table(int panel, int control) {
  return qobject_cast<QTableWidget *>(ControlWidgetOf(panel, control));
}

// Types a value into the value cell of a row (counted from 1) as a user does: double click, all, type,
// Return.
bool TypeIntoCell(QTableWidget *table, int row, const std::string &text) {
  const QModelIndex index = table->model()->index(row - 1, 0);
  auto *editor = OpenCellEditorByDoubleClick(table, index);
  if (editor == nullptr) {
    ADD_FAILURE() << "no cell editor opened in row " << row;
    return false;
  }
  Key("ctrl+a");
  Type(text);
  WaitUntil([&] { return editor->text().toStdString() == text; }, 5s);
  Key("Return");
  return WaitUntil([&] { return !CellEditorOpen(table); }, 5s);
}

std::string CellText(int panel, int control, int row) {
  ui::Value value;
  ui::GetTableCellVal(panel, control, {1, row}, value);
  return ui::ValueAsText(value);
}

std::vector<std::string> SetValues() {
  std::vector<std::string> values;
  for (const ParaNode &node : Lists().appListG) {
    values.emplace_back(node.entry.value);
  }
  return values;
}

TEST_F(RealWindow, ValuesTypedIntoTheListEditorReachTheSetWithTheTablesChecks) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  std::vector<std::string> messages;
  std::string refusedCell, poolCell;
  std::vector<std::string> shown, listed;
  int unsaved = 0;
  EXPECT_EQ(
      RunWindow(
          [&] {
            QWidget *editorPanel = PanelWidgetOf(Win().paralistedit_handleG);
            if (!Click(ControlWidgetOf(Win().adjustor_handleG, kListEditorButton)) ||
                !WaitUntil([&] { return Shown(editorPanel) && QApplication::activeWindow() == editorPanel; },
                           10s)) {
              ADD_FAILURE() << "the editor did not open";
              return;
            }
            QTableWidget *set = Table(Win().paralistedit_handleG, kSetTable);
            QTableWidget *pool = Table(Win().paralistedit_handleG, kPoolTable);
            // A valid value in the set.
            TypeIntoCell(set, 2, "ABC");
            // No hexadecimal value: refused with the table's message, the cell shows the old value.
            WhenDialogShows([&](QWidget *dialog) {
              if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                messages.push_back(box->text().toStdString());
              }
              Key("Return");
            });
            TypeIntoCell(set, 3, "XYZ");
            WaitUntil([&] { return !messages.empty() && OpenDialog() == nullptr; }, 10s);
            refusedCell = CellText(Win().paralistedit_handleG, kSetTable, 3);
            // A value typed into the pool goes back into the set with its entry.
            Click(set->viewport(), set->visualRect(set->model()->index(0, 0)).center());
            Click(ControlWidgetOf(Win().paralistedit_handleG, kSetToPool));
            WaitUntil([] { return Lists().poolListG.size() == 1; }, 5s);
            TypeIntoCell(pool, 1, "77");
            poolCell = Lists().poolListG.empty() ? "" : Lists().poolListG.front().entry.value;
            Click(ControlWidgetOf(Win().paralistedit_handleG, kPoolToSetAll));
            WaitUntil([] { return Lists().poolListG.empty(); }, 5s);
            Screenshot("edited");
            Click(ControlWidgetOf(Win().paralistedit_handleG, kClose));
            WaitUntil([&] { return !editorPanel->isVisible(); }, 10s);
            Screenshot("closed");
            int rows = 0;
            ui::GetNumTableRows(Win().adjustor_handleG, kParaTable, rows);
            for (int row = 1; row <= rows; ++row) {
              shown.push_back(CellText(Win().adjustor_handleG, kParaTable, row));
            }
            unsaved = Win().needtosave;
            listed = SetValues();
          },
          "set.xml"),
      0);
  EXPECT_EQ(messages, std::vector<std::string>{"This is not a valid value!\n"});
  EXPECT_EQ(refusedCell, "50");
  EXPECT_EQ(poolCell, "77") << "the pool's entry took the value";
  const std::vector<std::string> expected = {"77", "ABC", "50", "20240815", "ABC"};
  EXPECT_EQ(shown, expected) << "the parametrisation table after Close";
  EXPECT_EQ(listed, expected) << "the set that is saved and written";
  EXPECT_EQ(unsaved, 1) << "the edits count as unsaved";
}

} // namespace
