#pragma once
// The program's window on a real X server (on_xvfb.sh gives each test process its own Xvfb and
// openbox), driven by real input: xdotool moves the pointer, clicks and types through the X server, so
// events pass the window manager, focus and modality as a user's would. A test's script runs on the
// window's thread once the loop runs; RunWindow quits the window when the script returns.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTableWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/simulated_controller.h"

class QTableWidget;
class QWidget;

namespace x11 {

using namespace std::chrono_literals;

// Serves the window while waiting, on its own thread; false after the time-out.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 30s);
// Serves the window for a while (lets a timer tick or two happen).
void Serve(std::chrono::milliseconds time);

// --- Real input through the X server --------------------------------------------------------------
// Clicks (button 1 left, 3 right) at a point of the widget (its centre by default).
bool Click(QWidget *widget, std::optional<QPoint> at = std::nullopt, int button = 1);
bool DoubleClick(QWidget *widget, std::optional<QPoint> at = std::nullopt);
// Double-clicks the table's cell until its line editor opens, three times at most: on a busy machine
// the page may still be settling, or the two clicks come too far apart for a double-click, and the
// user then double-clicks again. Null when no editor opened.
QLineEdit *OpenCellEditorByDoubleClick(QTableWidget *table, const QModelIndex &index);
// Presses the left button on the widget's centre, moves the pointer by `by` with the button held and
// lets it go there.
bool PressAndDrag(QWidget *widget, QPoint by);
// Presses the left button on the widget's centre and holds it, or lets it go where the pointer is: the
// window is served between the two, as while a user holds the button.
bool PressOn(QWidget *widget);
bool LetGo();
// Keys in xdotool's names ("Tab", "Escape", "Return", "ctrl+a"), to the window that has the focus.
bool Key(const std::string &keys);
// Types text into the window that has the focus.
bool Type(const std::string &text);
// Asks the window manager to close the widget's window, as its close box does.
bool CloseByWindowManager(QWidget *widget);

// --- The window's widgets -----------------------------------------------------------------------
QWidget *PanelWidgetOf(int panel);
QWidget *ControlWidgetOf(int panel, int control);
// The visible top-level window that is neither a panel nor the main window (message boxes, dialogs).
QWidget *OpenDialog();
// Clicks the tab of the page panel in the main window's tab control and waits until it shows.
bool ShowTab(int pagePanel);
// True when a cell editor of the table is open.
bool CellEditorOpen(QTableWidget *table);
// Acts on the next dialog (a message box, a question) once it is shown: from the dialog's own event
// loop, where the code that opened it waits.
void WhenDialogShows(std::function<void(QWidget *)> act, std::chrono::milliseconds timeout = 20s);
// True when the widget's window is shown, exposed and placed by the window manager.
bool Shown(QWidget *widget);

// The widget's window with the window manager's frame as the X server has it (not as Qt reckons it);
// nullopt while the window manager has not framed it.
std::optional<QRect> FrameOnServer(QWidget *widget);

// Whether the window is wide enough for the window manager to show its whole title beside the title
// bar's icon and buttons (openbox cuts a longer title short in its middle).
bool TitleFits(QWidget *window);

// Writes a picture of the whole screen (window-manager frames and popups included) to
// $SK_SHOT_DIR/<test>_<name>.png, or into the test's folder when SK_SHOT_DIR is not set. Returns the path.
std::string Screenshot(const std::string &name);

// The window in this process with the real bus library; kvb-sim offers its pseudo-terminal as COM99.
class RealWindow : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts kvb-sim with the parameters of kControllerParameters.
  bool StartController();
  // Runs the window; `parameterFile` is loaded at start-up. Returns the window's exit code.
  int RunWindow(const std::function<void()> &script, std::optional<std::string> parameterFile = std::nullopt);
  // Chooses COM99 in the port ring and waits for the controller's version.
  static bool Connect();
  // Reads the whole parameter list from the controller into the table.
  static bool ReadFromController();

  std::unique_ptr<sk::test::BackgroundProcess> sim;
};

inline const std::string kControllerParameters =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
    "<parameterlist version=\"KD9M V3.12 SIM\" editor=\"\" serial=\"\" date=\"\">\r\n"
    "  <parameter ncode=\"0001\" pdef=\"10\"/>\r\n"
    "  <parameter ncode=\"0002\" pdef=\"222\"/>\r\n"
    "  <parameter ncode=\"0005\" pdef=\"50\"/>\r\n"
    "  <parameter ncode=\"0927\" pdef=\"20240815\"/>\r\n"
    "  <parameter ncode=\"A001\" pdef=\"ABC\"/>\r\n"
    "</parameterlist>\r\n";

} // namespace x11
