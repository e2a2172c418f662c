// The password field as the window draws it: the characters typed are not shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <filesystem>
#include <string>

#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "shell/gui/window_callbacks.h"
#include "state/window_state.h"

namespace {

TEST(PasswordFieldWidget, ShowsNoCharactersOfThePassword) {
  std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                             std::filesystem::copy_options::overwrite_existing);
  int argc = 1;
  char name[] = "test_shell_serial_password";
  char *argv[] = {name, nullptr};
  ui::QtUserInterface window(argc, argv);
  const ui::UserInterfaceRun run; // its panels' widgets end before the window's application
  RegisterWindowCallbacks(nullptr);
  const int main = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
  ASSERT_GT(main, 0) << ui::LastLoadError();
  ui::SetCtrlVal(main, 13, std::string("3333"));
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  auto *view = dynamic_cast<ui::PanelWidget *>(ui::ViewOf(main));
  ASSERT_NE(view, nullptr);
  auto *field = dynamic_cast<QLineEdit *>(view->ControlWidget(13));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->text(), "3333"); // the value itself is kept for sending
  EXPECT_NE(field->displayText(), "3333");
}

} // namespace
