// Keyboard-only use of the window on a real X server: Tab and Shift+Tab leave a table as in desktop
// programs while the arrow keys move between its cells, and Tab runs through a panel in reading order.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QWidget>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

constexpr int kParaTable = 6;
constexpr int kEditorField = 11;

TEST_F(RealWindow, TabLeavesTheParameterTableForTheEditorFieldAndShiftTabComesBack) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  bool tableFocused = false, editorAfterTab = false, tableAfterShiftTab = false;
  int rowAfterDown = -1;
  EXPECT_EQ(RunWindow(
                [&] {
                  if (!ShowTab(adjustor_handleG)) {
                    return;
                  }
                  auto *table = qobject_cast<QTableWidget *>(ControlWidgetOf(adjustor_handleG, kParaTable));
                  QWidget *editor = ControlWidgetOf(adjustor_handleG, kEditorField);
                  Click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
                  if (!(tableFocused = WaitUntil([&] { return table->hasFocus(); }, 5s))) {
                    return;
                  }
                  Key("Down");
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
  ASSERT_TRUE(tableFocused);
  EXPECT_EQ(rowAfterDown, 1) << "the arrow keys move between the cells";
  EXPECT_TRUE(editorAfterTab) << "Tab leaves the table for the field after it";
  EXPECT_TRUE(tableAfterShiftTab) << "Shift+Tab comes back to the table";
}

} // namespace
