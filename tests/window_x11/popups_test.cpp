// Popups on a real display: whichever way the user closes the Info box or the list editor, the main
// window takes clicks and keys again; popups open centred over the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QWidget>

#include <string>

#include "platform/ui/runtime/ui.h"
#include "shell/gui/para_table.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;

enum class Popup { Info, ListEditor };
enum class Way { Button, Escape, WindowManager, ClickOnBox };

struct CloseCase {
  const char *name;
  Popup popup;
  Way way;
};

int PanelOf(Popup popup) {
  return popup == Popup::Info ? Win().info_handleG : Win().paralistedit_handleG;
}

bool Open(Popup popup) {
  QWidget *button =
      popup == Popup::Info ? ControlWidgetOf(Win().handle, 2) : ControlWidgetOf(Win().adjustor_handleG, 30);
  QWidget *panel = PanelWidgetOf(PanelOf(popup));
  return Click(button) &&
         WaitUntil([&] { return Shown(panel) && QApplication::activeWindow() == panel; }, 10s);
}

bool Close(Popup popup, Way way) {
  QWidget *panel = PanelWidgetOf(PanelOf(popup));
  switch (way) {
  case Way::Button: // OK of the Info box, Close of the editor
    return Click(ControlWidgetOf(PanelOf(popup), popup == Popup::Info ? 3 : 9));
  case Way::Escape:
    return Key("Escape");
  case Way::WindowManager:
    return CloseByWindowManager(panel);
  case Way::ClickOnBox: // the Info box's background, beside its text
    return Click(panel, QPoint(20, 270));
  }
  return false;
}

// The main window answers a click on a tab and keys typed into a field.
void ExpectMainWindowTakesInput(const std::string &when) {
  EXPECT_TRUE(ShowTab(Win().doorcontrol_handleG)) << "a tab click " << when;
  EXPECT_TRUE(ShowTab(Win().adjustor_handleG)) << "a tab click " << when;
  QWidget *editorField = ControlWidgetOf(Win().adjustor_handleG, 11);
  EXPECT_TRUE(Click(editorField) && WaitUntil([&] { return editorField->hasFocus(); }, 5s))
      << "the field takes the focus " << when;
  Key("ctrl+a");
  Type("Meier");
  std::string typed;
  EXPECT_TRUE(WaitUntil(
      [&] {
        ui::GetCtrlVal(Win().adjustor_handleG, 11, typed);
        return typed == "Meier";
      },
      5s))
      << "keys reach the field " << when << ": \"" << typed << "\"";
}

class PopupClose : public RealWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PopupClose, GivesTheMainWindowBackItsClicksAndKeys) {
  const CloseCase &c = GetParam();
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  bool opened = false, closed = false, reopened = false, closedAgain = false;
  EXPECT_EQ(RunWindow(
                [&] {
                  QWidget *panel = PanelWidgetOf(PanelOf(c.popup));
                  opened = Open(c.popup);
                  Screenshot("open");
                  closed = Close(c.popup, c.way) && WaitUntil([&] { return !panel->isVisible(); }, 10s);
                  Screenshot("closed");
                  if (!opened || !closed) {
                    return;
                  }
                  ExpectMainWindowTakesInput("after the first close");
                  // Once more: a second opening must not find the window blocked either.
                  reopened = Open(c.popup);
                  closedAgain = Close(c.popup, c.way) && WaitUntil([&] { return !panel->isVisible(); }, 10s);
                  if (reopened && closedAgain) {
                    ExpectMainWindowTakesInput("after the second close");
                  }
                },
                "set.xml"),
            0);
  EXPECT_TRUE(opened) << "the popup opens and has the focus";
  EXPECT_TRUE(closed) << "the popup closes";
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(closedAgain);
}

INSTANTIATE_TEST_SUITE_P(Ways, PopupClose,
                         ::testing::Values(CloseCase{"InfoOk", Popup::Info, Way::Button},
                                           CloseCase{"InfoEscape", Popup::Info, Way::Escape},
                                           CloseCase{"InfoCloseBox", Popup::Info, Way::WindowManager},
                                           CloseCase{"InfoClickOnBox", Popup::Info, Way::ClickOnBox},
                                           CloseCase{"EditorClose", Popup::ListEditor, Way::Button},
                                           CloseCase{"EditorEscape", Popup::ListEditor, Way::Escape},
                                           CloseCase{"EditorCloseBox", Popup::ListEditor,
                                                     Way::WindowManager}),
                         [](const auto &info) { return std::string(info.param.name); });

// The editor closed any way takes the edited set into the table, as its Close button does.
TEST_F(RealWindow, ListEditorClosedByTheWindowManagerTakesTheSetIntoTheTable) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  int rowsBefore = 0, rowsAfter = 0;
  size_t listAfter = 0;
  EXPECT_EQ(RunWindow(
                [&] {
                  ui::GetNumTableRows(Win().adjustor_handleG, 6, rowsBefore);
                  if (!Open(Popup::ListEditor)) {
                    ADD_FAILURE() << "the editor did not open";
                    return;
                  }
                  Click(ControlWidgetOf(Win().paralistedit_handleG, 6)); // "<<": every entry into the pool
                  WaitUntil([] { return Lists().appListG.empty(); }, 5s);
                  Close(Popup::ListEditor, Way::WindowManager);
                  WaitUntil([] { return !PanelWidgetOf(Win().paralistedit_handleG)->isVisible(); }, 10s);
                  ui::GetNumTableRows(Win().adjustor_handleG, 6, rowsAfter);
                  listAfter = Lists().appListG.size();
                },
                "set.xml"),
            0);
  EXPECT_EQ(rowsBefore, 5);
  EXPECT_EQ(listAfter, 0u);
  EXPECT_EQ(rowsAfter, 0) << "the table shows the set the editor left";
}

// Where a window's frame has its centre on the screen.
QPoint FrameCentre(QWidget *widget) {
  return widget->window()->frameGeometry().center();
}

// The main window may be taller than the screen: then a popup is kept on the screen, so only the
// horizontal centre is exact; vertically it lies within the screen's reach of the centre.
bool CentredOver(QPoint centre, QPoint main) {
  return std::abs(centre.x() - main.x()) <= 30 && std::abs(centre.y() - main.y()) <= 120;
}

// The window manager places a new window when it gets to it, which takes a while on a busy machine:
// waits until the popup stands centred, or gives up after a generous time and returns where it stands.
QPoint PlacedCentre(QWidget *popup, QPoint main) {
  WaitUntil([&] { return CentredOver(FrameCentre(popup), main); }, 10s);
  return FrameCentre(popup);
}

TEST_F(RealWindow, PopupsOpenCentredOverTheMainWindow) {
  sk::test::WriteFileBytes("set.xml", kControllerParameters);
  QPoint main, info, editor, message;
  bool messageShown = false, messageTitleFits = false;
  EXPECT_EQ(RunWindow(
                [&] {
                  main = FrameCentre(PanelWidgetOf(Win().handle));
                  if (Open(Popup::Info)) {
                    info = PlacedCentre(PanelWidgetOf(Win().info_handleG), main);
                    Screenshot("info");
                    Close(Popup::Info, Way::Button);
                    WaitUntil([] { return !PanelWidgetOf(Win().info_handleG)->isVisible(); }, 10s);
                  }
                  if (Open(Popup::ListEditor)) {
                    editor = PlacedCentre(PanelWidgetOf(Win().paralistedit_handleG), main);
                    Screenshot("editor");
                    Close(Popup::ListEditor, Way::Button);
                    WaitUntil([] { return !PanelWidgetOf(Win().paralistedit_handleG)->isVisible(); }, 10s);
                  }
                  // A value that is no number gets a message box.
                  auto *table = qobject_cast<QTableWidget *>(ControlWidgetOf(Win().adjustor_handleG, 6));
                  if (table == nullptr) {
                    return;
                  }
                  OpenCellEditorByDoubleClick(table, table->model()->index(0, 0));
                  WhenDialogShows([&](QWidget *dialog) {
                    messageShown = true;
                    message = PlacedCentre(dialog, main);
                    messageTitleFits = TitleFits(dialog);
                    Screenshot("message");
                    Key("Return");
                  });
                  Key("ctrl+a");
                  Type("zz");
                  Key("Return");
                  WaitUntil([&] { return messageShown && OpenDialog() == nullptr; }, 30s);
                },
                "set.xml"),
            0);
  for (const auto &[name, centre] :
       {std::pair{"Info box", info}, {"list editor", editor}, {"message", message}}) {
    EXPECT_TRUE(CentredOver(centre, main)) << name << " at " << centre.x() << "," << centre.y()
                                           << ", main window centre " << main.x() << "," << main.y();
  }
  EXPECT_TRUE(messageShown);
  EXPECT_TRUE(messageTitleFits) << "the message's title is cut short";
}

} // namespace
