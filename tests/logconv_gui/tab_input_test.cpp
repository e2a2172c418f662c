// The tab in a real (offscreen) window: key presses and clicks reach the panel callback first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "logconv/gui/log_conv_tab.h"
#include "logconv/gui/tab_controls.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"
#include "tests/support/offscreen_panels.h"

namespace sk::logconv {
namespace {

using sk::test::Click;
using sk::test::Pump;

class TabInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Static, so argc and argv stay valid after SetUp returns, for as long as window_ exists.
    static int argc = 1;
    static char name[] = "test_logconv_gui";
    static char *argv[] = {name, nullptr};
    window_ = std::make_unique<ui::QtUserInterface>(argc, argv);
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                               std::filesystem::copy_options::overwrite_existing);
    RegisterLogConvCallbacks();
    panel_ = ui::LoadPanel(0, kMainGuiFile, PANEL_LOGCONV);
    ASSERT_GT(panel_, 0) << ui::LastLoadError();
    ui::DisplayPanel(panel_);
    PrepareLogConvTab(panel_);
    // Every Esc question is recorded and answered Cancel, so a test sees its text without a
    // dialog.
    SetCancelQuestion([this](const std::string &text, bool) {
      questions.push_back(text);
      return CancelAnswer::Cancel;
    });
    SetFolderOpener([this](const std::string &folder) {
      opened.push_back(folder);
      return true;
    });
    // Lets the offscreen window handle what loading and showing the panel queued before any test
    // sends input.
    Pump();
  }
  void TearDown() override {
    // The tests set the shared conversion state by hand; it goes back to idle so the next test
    // starts without an open run.
    LogConversion().state = CONV_IDLE;
    SetCancelQuestion(nullptr);
    SetFolderOpener(nullptr);
    window_.reset();
  }
  template <typename T> T *Widget(int control) { return sk::test::Widget<T>(panel_, control); }
  // sendEvent delivers synchronously, so the widget's state can be checked right after the call.
  static void PressKey(QWidget *target, int key, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
  }

  std::unique_ptr<ui::QtUserInterface> window_;
  int panel_ = 0;
  std::vector<std::string> questions;
  std::vector<std::string> opened;
};

TEST_F(TabInputTest, EscReachesThePanelOnceAndOtherKeysWaitForTheEndOfARun) {
  // The field is undimmed, so the only thing holding the typed key back is the run state.
  Dim(panel_, kFromDate, false);
  Pump();
  auto *field = Widget<QLineEdit>(kFromDate);
  ASSERT_NE(field, nullptr);

  // Set directly with no worker running: only the state tells the panel callback that a run is
  // open.
  LogConversion().state = CONV_READING;
  PressKey(field, Qt::Key_Escape);
  // With nothing read, the question counts 0 events.
  EXPECT_EQ(questions,
            std::vector<std::string>{"0 events have been already read out.\nDo you want to save them ?"});
  PressKey(field, Qt::Key_A, "a");
  EXPECT_EQ(field->text(), "") << "held while the run is open";

  LogConversion().state = CONV_IDLE;
  PressKey(field, Qt::Key_Escape);
  PressKey(field, Qt::Key_A, "a");
  EXPECT_EQ(questions.size(), 1u) << "Esc while idle asks nothing";
  EXPECT_EQ(field->text(), "a");
}

TEST_F(TabInputTest, ClicksOnTheTabWaitForTheEndOfARun) {
  ui::SetCtrlVal(panel_, kOutputPattern, "/data/report/00012345_*_report.*");
  Dim(panel_, kOpenFolderButton, false);
  Pump();
  auto *button = Widget<QPushButton>(kOpenFolderButton);
  ASSERT_NE(button, nullptr);

  // A saving run holds clicks just as a reading one holds keys.
  LogConversion().state = CONV_SAVING;
  Click(button);
  Pump();
  EXPECT_TRUE(opened.empty());

  LogConversion().state = CONV_IDLE;
  Click(button);
  Pump();
  // The opener gets the pattern's folder: "/data/report/00012345_*_report.*" gives "/data/report".
  EXPECT_EQ(opened, std::vector<std::string>{"/data/report"});
}

} // namespace
} // namespace sk::logconv
