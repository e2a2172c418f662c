// Every callback that MainGUI.uir names is bound by the program itself: a name without a function
// would leave its control dead in the window.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/uir_file.h"
#include "shell/gui/window_callbacks.h"

namespace {

TEST(CallbackBinding, EveryCallbackOfTheResourceIsBound) {
  RegisterWindowCallbacks(nullptr);
  const auto loaded = ui::LoadUirFile(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir");
  ASSERT_TRUE(std::holds_alternative<ui::UirFile>(loaded)) << std::get<ui::UirError>(loaded).message;
  int names = 0;
  for (const auto &panel : std::get<ui::UirFile>(loaded).panels) {
    if (!panel.callback.empty()) {
      ++names;
      EXPECT_TRUE(ui::IsCallbackRegistered(panel.callback))
          << "panel " << panel.number << ": " << panel.callback;
    }
    for (const auto &control : panel.controls) {
      if (!control.callback.empty()) {
        ++names;
        EXPECT_TRUE(ui::IsCallbackRegistered(control.callback))
            << "panel " << panel.number << " control " << control.number << ": " << control.callback;
      }
    }
  }
  EXPECT_GT(names, 50) << "the resource names the window's callbacks";
}

} // namespace
