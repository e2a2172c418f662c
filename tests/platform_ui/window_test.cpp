// The Qt window over the control model: runs offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "tests/common/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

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
  </panel>
</uir>)";

struct Event {
  int panel, control, event, data1, data2;
  bool onWindowThread;
};
std::vector<Event> gEvents;

int Record(int panel, int control, int event, void *, int data1, int data2) {
  gEvents.push_back({panel, control, event, data1, data2, QThread::currentThread() == qApp->thread()});
  return 0;
}

class Window : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_platform_ui";
    static char *argv[] = {name, nullptr};
    sInterface = new QtUserInterface(argc, argv);
  }
  static void TearDownTestSuite() {
    delete sInterface;
    sInterface = nullptr;
  }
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
    DiscardPanel(main_);
    SetPopupResponder(nullptr);
  }
  static void Pump() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  template <typename T> T *Widget(int panel, int control) {
    auto *view = dynamic_cast<PanelWidget *>(ViewOf(panel));
    return view == nullptr ? nullptr : dynamic_cast<T *>(view->ControlWidget(control));
  }

  static QtUserInterface *sInterface;
  int main_ = 0;
};
QtUserInterface *Window::sInterface = nullptr;

TEST_F(Window, WritesFromAWorkerThreadReachTheWidgets) {
  std::thread worker([&] {
    InsertListItem(main_, 3, -1, "COM1", int64_t{0});
    InsertListItem(main_, 3, -1, "COM5", int64_t{4});
    SetCtrlIndex(main_, 3, 1);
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
  emit Widget<QComboBox>(main_, 3)->activated(1);
  Widget<QCheckBox>(main_, 5)->click();
  int index = -1, toggle = 0;
  GetCtrlIndex(main_, 3, index);
  GetCtrlVal(main_, 5, toggle);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(toggle, 1);
  std::vector<std::pair<int, int>> seen;
  for (const auto &event : gEvents) {
    seen.emplace_back(event.control, event.event);
    EXPECT_TRUE(event.onWindowThread);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {3, EVENT_VAL_CHANGED}, {3, EVENT_COMMIT}, {5, EVENT_VAL_CHANGED}, {5, EVENT_COMMIT}}));
}

TEST_F(Window, TabPagesAndTableEditing) {
  const int tab = EasyTab_ConvertFromCanvas(main_, 23);
  int params = 0, door = 0;
  ASSERT_EQ(EasyTab_LoadPanels(main_, tab, "MainGUI.uir", {{2, &params}, {3, &door}}), UI_OK);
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
  table->item(1, 1)->setText("16"); // what a finished cell edit does
  Value cell;
  GetTableCellVal(params, 40, {2, 2}, cell);
  EXPECT_EQ(ValueAsText(cell), "16");
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
  EXPECT_EQ(gEvents[1].data1, 2) << "row";
  EXPECT_EQ(gEvents[1].data2, 2) << "column";

  EasyTab_SetTabDimmed(main_, tab, door, true);
  Pump();
  EXPECT_FALSE(tabs->isTabEnabled(1));
}

TEST_F(Window, PopupsFromAWorkerRunOnTheWindowThread) {
  std::atomic<bool> onWindowThread{false};
  SetPopupResponder([&](const PopupRequest &) {
    onWindowThread = QThread::currentThread() == qApp->thread();
    return PopupAnswer{1, {}};
  });
  std::atomic<int> answer{-1};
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
  const uint32_t message = loop.RegisterMessageCallback(
      "ALLEVENTS", [&](uint32_t wParam, uint32_t) { handled.push_back(wParam); });
  ASSERT_NE(message, 0u);
  // Posts through the event target keep their order; a send from a worker waits for its handler.
  const KVB_EventTarget *target = loop.Handle();
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    for (uint32_t i = 0; i < 20; ++i) {
      target->post(target->context, message, i, 0);
    }
    sent = loop.Send(message, 2000, 0);
  });
  while (!sent.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  worker.join();
  ASSERT_EQ(handled.size(), 21u);
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(handled[i], i);
  }
  EXPECT_EQ(handled.back(), 2000u);
  EXPECT_TRUE(loop.Send(message, 2001, 0)) << "a send on the loop's own thread runs at once";
  EXPECT_EQ(handled.back(), 2001u);
}

TEST_F(Window, PanelPictureIsWritten) {
  const auto path = sk::test::TestFolder() / "main.png";
  ASSERT_TRUE(SavePanelImage(main_, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}

} // namespace
} // namespace ui
