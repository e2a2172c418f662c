// The Qt window over the control model: runs offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/key_codes.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "tests/common/test_support.h"
#include "tests/platform_ui/interface_per_suite.h"
#include "tests/support/offscreen_panels.h"

namespace ui {
namespace {

using sk::test::Pump;
using sk::test::Widget;
using namespace std::chrono_literals;

// Panel 1 holds a ring, a toggle, an indicator string and a canvas, all but the indicator
// reporting to Record; panel 2 is a two-column table; panel 3 has an LED and a text box without
// callbacks. Tests load panels 2 and 3 either as tab pages or as panels of their own.
constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Main" width="500" height="400">
    <control number="3" kind="ring" label="Port" x="10" y="30" width="120" height="24" callback="Record"/>
    <control number="5" kind="toggle" label="Simulate" x="10" y="60" width="120" height="24" callback="Record"/>
    <control number="7" kind="string" label="Version" x="150" y="30" width="200" height="24" mode="indicator"/>
    <control number="23" kind="canvas" x="10" y="100" width="480" height="290" callback="Record"/>
  </panel>
  <panel number="2" title="Parameters" width="470" height="260">
    <control number="40" kind="table" label="List" x="10" y="30" width="450" height="220" columns="Number;Value" callback="Record"/>
  </panel>
  <panel number="3" title="Door" width="470" height="260">
    <control number="9" kind="led" label="Open" x="10" y="10" width="80" height="16"/>
    <control number="12" kind="textbox" label="Log" x="10" y="60" width="300" height="150"/>
  </panel>
</uir>)";

// One callback call as Record saw it, together with whether it ran on the application object's
// thread.
struct Event {
  int panel, control, event, data1, data2;
  bool onWindowThread;
};
std::vector<Event> gEvents;
// Makes Record swallow key presses; TearDown resets it so that one test does not pass it on to the
// next.
bool gSwallowKeys = false;

// Registered as "Record"; returns 1 only for a key press while gSwallowKeys is set, and 0 for
// everything else.
int Record(int panel, int control, int event, void *, int data1, int data2) {
  gEvents.push_back({panel, control, event, data1, data2, QThread::currentThread() == qApp->thread()});
  return event == EVENT_KEYPRESS && gSwallowKeys ? 1 : 0;
}

class Window : public InterfacePerSuite {
protected:
  // The window system is shared by the suite; each test loads and shows panel 1 anew, and TearDown
  // discards it.
  void SetUp() override {
    gEvents.clear();
    std::ofstream("MainGUI.uir") << kUir;
    RegisterCtrlCallback("Record", Record);
    main_ = LoadPanel(0, "MainGUI.uir", 1);
    ASSERT_GT(main_, 0) << LastLoadError();
    DisplayPanel(main_);
    Pump();
  }
  void TearDown() override {
    gSwallowKeys = false;
    DiscardPanel(main_);
    // Drops any responder a test set, since it may capture that test's locals.
    SetPopupResponder(nullptr);
  }

  int main_ = 0;
};

TEST_F(Window, WritesFromAWorkerThreadReachTheWidgets) {
  // Every write is made off the window thread; after join, Pump lets them reach the widgets.
  std::thread worker([&] {
    // The last argument is the item's value; SetCtrlIndex(1) then selects the second item, so the
    // ring shows "COM5".
    InsertListItem(main_, 3, -1, "COM1", int64_t{0});
    InsertListItem(main_, 3, -1, "COM5", int64_t{4});
    SetCtrlIndex(main_, 3, 1);
    // The program writes Latin-1 bytes; the widget shows the same character decoded as U+00E4.
    SetCtrlVal(main_, 7, std::string("V 3.2 \xE4")); // Latin-1 a-umlaut
    SetCtrlAttribute(main_, 5, ATTR_DIMMED, 1);
  });
  worker.join();
  Pump();
  auto *ring = Widget<QComboBox>(main_, 3);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->count(), 2);
  EXPECT_EQ(ring->currentText(), "COM5");
  EXPECT_EQ(Widget<QLineEdit>(main_, 7)->text(), QString::fromUtf8("V 3.2 \u00E4"));
  EXPECT_FALSE(Widget<QCheckBox>(main_, 5)->isEnabled());
  EXPECT_TRUE(gEvents.empty()) << "the program's own writes raise no events";
}

TEST_F(Window, UserActionsUpdateTheModelAndCallBack) {
  InsertListItem(main_, 3, -1, "COM1", int64_t{0});
  InsertListItem(main_, 3, -1, "COM2", int64_t{1});
  Pump();
  // Emitting activated acts as the user picking item 1, and click() toggles the check box as a
  // user would.
  emit Widget<QComboBox>(main_, 3)->activated(1);
  Widget<QCheckBox>(main_, 5)->click();
  int index = -1, toggle = 0;
  GetCtrlIndex(main_, 3, index);
  GetCtrlVal(main_, 5, toggle);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(toggle, 1);
  // Each user action must yield value-changed and then commit, each delivered on the window
  // thread.
  std::vector<std::pair<int, int>> seen;
  for (const auto &event : gEvents) {
    seen.emplace_back(event.control, event.event);
    EXPECT_TRUE(event.onWindowThread);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {3, EVENT_VAL_CHANGED}, {3, EVENT_COMMIT}, {5, EVENT_VAL_CHANGED}, {5, EVENT_COMMIT}}));
}

TEST_F(Window, TabPagesAndTableEditing) {
  // Canvas 23 becomes a tab control whose handle is a control on main_; loading pages 2 and 3
  // yields their handles in params and door.
  const int tab = EasyTab_ConvertFromCanvas(main_, 23);
  int params = 0, door = 0;
  ASSERT_EQ(EasyTab_LoadPanels(main_, tab, "MainGUI.uir", {{2, &params}, {3, &door}}), UI_OK);
  // Three rows are appended; row 2, column 2 is the widget item (1, 1) that the checks below read.
  InsertTableRows(params, 40, -1, 3);
  SetTableRowLabel(params, 40, 2, "P.001");
  SetTableCellVal(params, 40, {2, 2}, std::string("15"));
  Pump();

  auto *tabs = Widget<QTabWidget>(main_, tab);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "Door");
  EXPECT_TRUE(dynamic_cast<QWidget *>(ViewOf(params))->isVisibleTo(tabs));
  EXPECT_FALSE(dynamic_cast<QWidget *>(ViewOf(door))->isVisibleTo(tabs)) << "only the current page shows";
  // Changing the tab raises EVENT_TAB_CHANGED on the canvas's callback, with the new page in data1
  // and the old one in data2.
  tabs->setCurrentIndex(1); // as a click on the tab would
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents.back().event, EVENT_TAB_CHANGED);
  EXPECT_EQ(gEvents.back().data1, door);
  EXPECT_EQ(gEvents.back().data2, params);

  auto *table = Widget<QTableWidget>(params, 40);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->verticalHeaderItem(1)->text(), "P.001");
  EXPECT_EQ(table->item(1, 1)->text(), "15");
  gEvents.clear();
  // Setting the item text directly reaches the model and raises two events, the second a commit
  // carrying the 1-based row and column.
  table->item(1, 1)->setText("16"); // what a finished cell edit does
  Value cell;
  GetTableCellVal(params, 40, {2, 2}, cell);
  EXPECT_EQ(ValueAsText(cell), "16");
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
  EXPECT_EQ(gEvents[1].data1, 2) << "row";
  EXPECT_EQ(gEvents[1].data2, 2) << "column";

  // After Pump, the dimmed tab shows as disabled.
  EasyTab_SetTabDimmed(main_, tab, door, true);
  Pump();
  EXPECT_FALSE(tabs->isTabEnabled(1));
}

TEST_F(Window, PopupsFromAWorkerRunOnTheWindowThread) {
  std::atomic<bool> onWindowThread{false};
  // The responder records whether it ran on the window thread and answers 1.
  SetPopupResponder([&](const PopupRequest &) {
    onWindowThread = QThread::currentThread() == qApp->thread();
    return PopupAnswer{1, {}};
  });
  std::atomic<int> answer{-1};
  // ConfirmPopup blocks the worker until the answer comes back; the main thread keeps handling
  // events in slices of up to 10 ms, without which the request could never be served and the loop
  // would never end.
  std::thread worker([&] { answer = ConfirmPopup("KVB Servicekit v1.29", "Sure?"); });
  while (answer.load() < 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  worker.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_TRUE(onWindowThread.load());
}

TEST_F(Window, BlockingSendFromAWorkerReturnsAfterTheHandlerRan) {
  auto &loop = sInterface->Loop();
  std::vector<uint32_t> handled;
  // Registering returns a message id, with 0 meaning failure.
  const uint32_t message = loop.RegisterMessageCallback(
      "ALLEVENTS", [&](uint32_t wParam, uint32_t) { handled.push_back(wParam); });
  ASSERT_NE(message, 0u);
  // Posts through the event target keep their order; a send from a worker waits for its handler.
  const KVB_EventTarget *target = loop.Handle();
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    for (uint32_t i = 0; i < 20; ++i) {
      // Twenty posts go through the plain event-target interface, each carrying i as its first
      // parameter; the send after them blocks until its handler has run.
      target->post(target->context, message, i, 0);
    }
    sent = loop.Send(message, 2000, 0);
  });
  // The main thread has to handle events for the posts and the send to be processed; sent turns
  // true only once Send has returned.
  while (!sent.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  worker.join();
  // 21 entries: the posts in order 0 to 19, then the send's 2000 last, so a send does not overtake
  // earlier posts.
  ASSERT_EQ(handled.size(), 21u);
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(handled[i], i);
  }
  EXPECT_EQ(handled.back(), 2000u);
  // On the loop's own thread, Send calls the handler directly, so 2001 is recorded by the time it
  // returns.
  EXPECT_TRUE(loop.Send(message, 2001, 0)) << "a send on the loop's own thread runs at once";
  EXPECT_EQ(handled.back(), 2001u);
}

TEST(KeyCodes, QtKeysBecomeTheCodesCallbacksCompare) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    int code;
  };
  // Named keys map to the VAL_ constants, printable text to its character code (the Latin-1 0xE4
  // included), and a lone modifier or an arrow key to 0.
  const Case cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", VAL_ESC_VKEY},
      {Qt::Key_Return, Qt::NoModifier, "\r", VAL_ENTER_VKEY},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", VAL_ENTER_VKEY},
      {Qt::Key_F2, Qt::NoModifier, "", VAL_F2_VKEY},
      {Qt::Key_V, Qt::ControlModifier, "\x16", 0x40056},
      {Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
      {Qt::Key_Adiaeresis, Qt::NoModifier, QString(QChar(0xE4)), 0xE4},
      {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
      {Qt::Key_Left, Qt::NoModifier, "", 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KeyCodeOf(c.key, c.modifiers, c.text), c.code) << std::hex << c.key;
  }
}

// The widget of a panel's view, into which points are mapped to get panel coordinates.
QWidget *ViewWidget(int panel) {
  return dynamic_cast<QWidget *>(ViewOf(panel));
}

TEST_F(Window, DoubleClicksReportTheMousePointOnThePanel) {
  auto *canvas = Widget<QWidget>(main_, 23);
  ASSERT_NE(canvas, nullptr);
  // The event is sent straight to canvas point (15, 20); the canvas stands at x 10, y 100 on the
  // panel, so the callback gets y 120 in data1 and x 25 in data2.
  QMouseEvent onCanvas(QEvent::MouseButtonDblClick, QPointF(15, 20), canvas->mapToGlobal(QPointF(15, 20)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &onCanvas);
  ASSERT_EQ(gEvents.size(), 1u) << "one event, no second click";
  EXPECT_EQ(gEvents.back().event, EVENT_LEFT_DOUBLE_CLICK);
  EXPECT_EQ(gEvents.back().control, 23);
  EXPECT_EQ(gEvents.back().data1, 100 + 20) << "y on the panel (the canvas stands at y 100)";
  EXPECT_EQ(gEvents.back().data2, 10 + 15) << "x on the panel";

  // A second panel, shown on its own, for a double click on a table cell.
  const int params = LoadPanel(0, "MainGUI.uir", 2);
  InsertTableRows(params, 40, -1, 3);
  DisplayPanel(params);
  Pump();
  auto *table = Widget<QTableWidget>(params, 40);
  ASSERT_NE(table, nullptr);
  // The centre of row 1, column 1 in viewport coordinates.
  const QPoint cell = table->visualRect(table->model()->index(1, 1)).center();
  gEvents.clear();
  QMouseEvent onTable(QEvent::MouseButtonDblClick, QPointF(cell),
                      table->viewport()->mapToGlobal(QPointF(cell)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
  // Sent to the viewport, from where Qt passes an event it does not handle on up to the table; it
  // must still be reported only once.
  QApplication::sendEvent(table->viewport(), &onTable);
  std::vector<Event> doubleClicks;
  for (const auto &event : gEvents) {
    if (event.event == EVENT_LEFT_DOUBLE_CLICK) {
      doubleClicks.push_back(event);
    }
  }
  ASSERT_EQ(doubleClicks.size(), 1u) << "reported once although the event climbs to the table";
  // The report uses panel coordinates, found by mapping the viewport point into the panel's view.
  const QPoint expected = table->viewport()->mapTo(ViewWidget(params), cell);
  EXPECT_EQ(doubleClicks[0].data1, expected.y());
  EXPECT_EQ(doubleClicks[0].data2, expected.x());
  EXPECT_GT(doubleClicks[0].data1, 30) << "below the table's top on the panel, not in the table";
  DiscardPanel(params);
}

TEST_F(Window, KeyPressesReachTheTableBeforeTheCellEditorAndCanBeSwallowed) {
  const int params = LoadPanel(0, "MainGUI.uir", 2);
  InsertTableRows(params, 40, -1, 2);
  // The active cell is {2, 1}: column 2 of row 1.
  SetActiveTableCell(params, 40, {2, 1});
  DisplayPanel(params);
  Pump();
  auto *table = Widget<QTableWidget>(params, 40);
  ASSERT_NE(table, nullptr);

  // With keys swallowed, a typed x reaches Record as EVENT_KEYPRESS with data1 'x', before the
  // table can start an edit with it.
  gSwallowKeys = true;
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(table, &typed);
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents.back().event, EVENT_KEYPRESS);
  EXPECT_EQ(gEvents.back().data1, 'x');
  Pump();
  EXPECT_EQ(table->findChild<QLineEdit *>(), nullptr) << "a swallowed key opens no editor";

  gSwallowKeys = false;
  // Not swallowed, F2 opens the active cell's line-edit editor.
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(table, &f2);
  Pump();
  auto *editor = table->findChild<QLineEdit *>();
  ASSERT_NE(editor, nullptr) << "F2 opens the cell";
  editor->setText("7");
  gEvents.clear();
  // Return in the editor is reported once as a key press, and then the edit gives value-changed
  // and commit.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(editor, &enter);
  Pump();
  std::vector<std::pair<int, int>> seen;
  for (const auto &event : gEvents) {
    if (event.event != EVENT_GOT_FOCUS) { // the table has the focus back once the editor closes
      seen.emplace_back(event.event, event.event == EVENT_KEYPRESS ? event.data1 : 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {EVENT_KEYPRESS, VAL_ENTER_VKEY}, {EVENT_VAL_CHANGED, 0}, {EVENT_COMMIT, 0}}))
      << "Enter is reported once, before the edit is taken over";
  DiscardPanel(params);
}

// What a table's refreshes did to its items: Qt's signals of changed cells and labels.
struct TableTouches {
  // Counts the table's itemChanged signals and its model's dataChanged and headerDataChanged
  // signals, to tell whether a refresh touched anything.
  explicit TableTouches(QTableWidget *table) {
    QObject::connect(table, &QTableWidget::itemChanged, &scope, [this] { ++items; });
    QObject::connect(table->model(), &QAbstractItemModel::dataChanged, &scope, [this] { ++data; });
    QObject::connect(table->model(), &QAbstractItemModel::headerDataChanged, &scope, [this] { ++labels; });
  }
  // The connections have scope as their context, so they end when the TableTouches is destroyed
  // and the lambdas capturing this never run after it.
  QObject scope; // the connections end with it
  int items = 0, data = 0, labels = 0;
};

// The program's way of showing a list: every row deleted and appended again with its label and value.
void ShowList(int panel, int rows, int changedRow = 0) {
  // All rows from row 1 on are deleted; each insert at -1 then appends one row, and its label and
  // value are set.
  DeleteTableRows(panel, 40, 1, -1);
  for (int row = 1; row <= rows; ++row) {
    InsertTableRows(panel, 40, -1, 1);
    SetTableRowLabel(panel, 40, row, "P." + std::to_string(row));
    // Column 2 holds the value; the changed row gets 1000 + row, so row 150 shows "1150".
    SetTableCellVal(panel, 40, {2, row}, std::to_string(row == changedRow ? 1000 + row : row));
  }
}

// Collects the item pointers row by row, so that items made anew can be told apart from kept ones.
std::vector<QTableWidgetItem *> ItemsOf(QTableWidget *table) {
  std::vector<QTableWidgetItem *> items;
  for (int r = 0; r < table->rowCount(); ++r) {
    for (int c = 0; c < table->columnCount(); ++c) {
      items.push_back(table->item(r, c));
    }
  }
  return items;
}

TEST_F(Window, TableRefreshTouchesOnlyTheCellsThatChanged) {
  const int params = LoadPanel(0, "MainGUI.uir", 2);
  DisplayPanel(params);
  Pump();
  auto *table = Widget<QTableWidget>(params, 40);
  ASSERT_NE(table, nullptr);
  // Showing the panel gave the table the focus, and Record recorded that event.
  gEvents.clear(); // the table took the focus

  {
    TableTouches touches(table);
    ShowList(params, 200);
    Pump();
    ASSERT_EQ(table->rowCount(), 200);
    EXPECT_EQ(table->item(199, 1)->text(), "200");
    EXPECT_EQ(table->verticalHeaderItem(199)->text(), "P.200");
    EXPECT_EQ(touches.items, 0) << "filling the table is the program's write, no edit of a cell";
  }

  const std::vector<QTableWidgetItem *> shown = ItemsOf(table);
  {
    TableTouches touches(table);
    // All 200 rows are deleted and appended again with the same texts, then dimmed and undimmed;
    // none of the three signals may fire and every item must stay.
    ShowList(params, 200); // the same list again
    Pump();
    SetCtrlAttribute(params, 40, ATTR_DIMMED, 1); // and the dimming of a transfer
    Pump();
    SetCtrlAttribute(params, 40, ATTR_DIMMED, 0);
    Pump();
    EXPECT_EQ(touches.items + touches.data + touches.labels, 0) << "nothing changed, nothing is touched";
    EXPECT_EQ(ItemsOf(table), shown) << "no item is made anew";
  }

  {
    TableTouches touches(table);
    // Only row 150's value and row 7's label differ; itemChanged still does not fire, and the
    // items stay the same objects.
    ShowList(params, 200, 150);
    SetTableRowLabel(params, 40, 7, "A.007");
    Pump();
    EXPECT_EQ(table->item(149, 1)->text(), "1150");
    EXPECT_EQ(table->verticalHeaderItem(6)->text(), "A.007");
    EXPECT_EQ(table->item(148, 1)->text(), "149");
    EXPECT_EQ(touches.items, 0) << "the program's write is no edit of a cell";
    EXPECT_EQ(ItemsOf(table), shown);
  }
  // None of the program's writes in this test raised a callback event.
  EXPECT_TRUE(gEvents.empty()) << "the program's own writes raise no events";
  DiscardPanel(params);
}

TEST_F(Window, TableRefreshLeavesAnOpenCellEditorAlone) {
  const int params = LoadPanel(0, "MainGUI.uir", 2);
  ShowList(params, 3);
  SetActiveTableCell(params, 40, {2, 2});
  DisplayPanel(params);
  Pump();
  auto *table = Widget<QTableWidget>(params, 40);
  ASSERT_NE(table, nullptr);
  // Opens an editor on row 2, column 2, and 12 is typed into it without being committed.
  table->editItem(table->item(1, 1));
  Pump();
  auto *editor = table->findChild<QLineEdit *>();
  ASSERT_NE(editor, nullptr);
  editor->setText("12");

  // While the editor is open, the write to the edited cell is held back; the other cell shows 33
  // at once.
  SetTableCellVal(params, 40, {2, 2}, std::string("99")); // a refresh writes the edited cell ...
  SetTableCellVal(params, 40, {2, 3}, std::string("33")); // ... and another
  Pump();
  EXPECT_EQ(editor->text(), "12") << "what the user types stays";
  EXPECT_EQ(table->item(1, 1)->text(), "2");
  EXPECT_EQ(table->item(2, 1)->text(), "33");

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Esc closes the editor without taking 12, and the held-back write of 99 then shows.
  QApplication::sendEvent(editor, &escape);
  Pump();
  EXPECT_EQ(table->findChild<QLineEdit *>(), nullptr);
  EXPECT_EQ(table->item(1, 1)->text(), "99") << "the write held back shows once the editor closed";
  DiscardPanel(params);
}

TEST_F(Window, TextBoxShowsItsColourAndFont) {
  const int door = LoadPanel(0, "MainGUI.uir", 3);
  DisplayPanel(door);
  // The colour and font reach the box through its style sheet; VAL_RED appears there as #ff0000.
  SetCtrlAttribute(door, 12, ATTR_TEXT_BGCOLOR, VAL_RED);
  SetCtrlAttribute(door, 12, ATTR_TEXT_FONT, std::string("Courier New"));
  Pump();
  auto *box = Widget<QPlainTextEdit>(door, 12);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->styleSheet().contains("background-color: #ff0000")) << box->styleSheet().toStdString();
  EXPECT_TRUE(box->styleSheet().contains("Courier New")) << box->styleSheet().toStdString();
  DiscardPanel(door);
}

TEST_F(Window, PanelPictureIsWritten) {
  // The picture goes into the test folder; a size above 100 bytes shows that more than an empty
  // file was written.
  const auto path = sk::test::TestFolder() / "main.png";
  ASSERT_TRUE(SavePanelImage(main_, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}

} // namespace
} // namespace ui
