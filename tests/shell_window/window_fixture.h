/*
 * Loads the main panel from a fresh copy of MainGUI.uir, then its two child panels, then the five
 * tab pages placed on the tab control converted from canvas 23. Every handle goes into the shared
 * window state returned by Win(). The tests then read the control model directly through the
 * static helpers, with no widgets shown. The order matters: the file must be copied before any
 * load, and the tab control must exist before its pages are loaded into it.
 */
#pragma once
// The window's panels loaded from the real MainGUI.uir, without widgets: the control model alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/runtime/ui.h"
#include "shell/gui/window_callbacks.h"
#include "state/window_state.h"

class PanelsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                               std::filesystem::copy_options::overwrite_existing);
    RegisterWindowCallbacks(nullptr);
    Win().handle = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
    // A failed ASSERT here ends SetUp at once, so no child panel is loaded against a zero handle;
    // the message shows the loader's last error.
    ASSERT_GT(Win().handle.load(), 0) << ui::LastLoadError();
    Win().paralistedit_handleG = ui::LoadPanel(Win().handle, kMainGuiFile, PANEL_PARALIST_EDIT);
    Win().info_handleG = ui::LoadPanel(Win().handle, kMainGuiFile, PANEL_INFO);
    Win().tabCtrlG = ui::EasyTab_ConvertFromCanvas(Win().handle, 23);
    // The page loader writes each page handle through a plain int pointer, so the handles land in
    // these locals first and are copied into the window state afterwards.
    int a = 0, d = 0, t = 0, l = 0, p = 0;
    ASSERT_EQ(ui::EasyTab_LoadPanels(Win().handle, Win().tabCtrlG, kMainGuiFile,
                                     {{PANEL_ADJUSTOR, &a},
                                      {PANEL_DOORCONTROL, &d},
                                      {PANEL_TIMESWITCH, &t},
                                      {PANEL_LOGCONV, &l},
                                      {PANEL_PRODTEST, &p}}),
              0);
    Win().adjustor_handleG = a;
    Win().doorcontrol_handleG = d;
    Win().timeswitch_handleG = t;
    Win().log_conv_handleG = l;
    Win().zorvik_production_test_handleG = p;
  }

  // Stays -1 when the attribute call does not write the value.
  static int Dimmed(int panel, int control) {
    int dimmed = -1;
    ui::GetCtrlAttribute(panel, control, ui::ATTR_DIMMED, dimmed);
    return dimmed;
  }
  // The attribute read only fills a value that is then discarded. The result comes from the
  // control model instead, and is 0 when no control with that number is found.
  static int Visible(int panel, int control) {
    int visible = -1;
    ui::Value value;
    ui::GetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, value);
    const auto model = ui::FindControl(panel, control);
    visible = model && model->Visible() ? 1 : 0;
    return visible;
  }
  static int Rows(int panel, int control) {
    int rows = 0;
    ui::GetNumTableRows(panel, control, rows);
    return rows;
  }
  static std::string RowLabel(int panel, int control, int row) {
    std::string label;
    ui::GetTableRowLabel(panel, control, row, label);
    return label;
  }
};
