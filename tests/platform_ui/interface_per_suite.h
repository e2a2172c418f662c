#pragma once
// A fixture whose tests share one window system: made before the first test of the suite, ended after
// the last.
#include <gtest/gtest.h>

#include "platform/ui/qt_user_interface.h"

namespace ui {

class InterfacePerSuite : public ::testing::Test {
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

  inline static QtUserInterface *sInterface = nullptr;
};

} // namespace ui
