#include "platform/ui/runtime/user_interface_run.h"
#include "shell/gui/window_callbacks.h"

#include "tests/logconv_gui/tab_fixture.h"

namespace sk::logconv::tabtest {
namespace {

// The window registers every callback of MainGUI.uir: the tab's names must reach the tab, not a
// stand-in.
TEST_F(LogConvTabTest, TheWindowBindsTheTabsCallbacks) {
  const ui::UserInterfaceRun window; // the window's bindings alone, not the fixture's
  RegisterWindowCallbacks(nullptr);
  ui::SetPopupResponder([this](const ui::PopupRequest &request) { return Answer(request); });
  panel_ = ui::LoadPanel(0, kMainGuiFile, PANEL_LOGCONV);
  ASSERT_GT(panel_, 0) << ui::LastLoadError();

  Commit(kConvertButton);
  EXPECT_EQ(messages, std::vector<std::string>{"KVB Servicekit v1.29|No index file selected."});
  Commit(kSelectFolderButton);
  EXPECT_EQ(dirDialogs.size(), 1u);
  ui::SetCtrlVal(panel_, kOutputPattern, "/data/report/00000001_*_report.*");
  Commit(kOpenFolderButton);
  EXPECT_EQ(opened, std::vector<std::string>{"/data/report"});
  LogConversion().state = CONV_READING;
  EXPECT_EQ(ui::DispatchPanelEvent(panel_, ui::EVENT_LEFT_CLICK, 0, 0), 1);
  LogConversion().state = CONV_IDLE;
}

} // namespace
} // namespace sk::logconv::tabtest
