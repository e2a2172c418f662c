#pragma once
// kvb-sim as a controller that can be lost while its port stays: stopped with SIGSTOP it falls silent
// (no token, no answer) and the pseudo-terminal stays open, as a controller that was switched off behind
// a working adapter. It can also be made to answer busy for a while. Started in the test's folder, offering
// COM99 with the given parameters.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/common/test_support.h"
#include "tests/support/child_process.h"
#include "tests/window_x11/real_window.h"

namespace x11 {

class FreezableController {
public:
  FreezableController(const std::string &sim, const std::string &paramsFile)
      : mProcess({sim, "--port", "COM99", "--params", paramsFile}) {}
  // A stopped process would hold the SIGTERM that ends it until its time-out.
  ~FreezableController() { mProcess.Signal(SIGCONT); }
  FreezableController(const FreezableController &) = delete;
  FreezableController &operator=(const FreezableController &) = delete;

  // True once the port is offered (kvb-sim prints "COM99=<path>").
  bool WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return mProcess.WaitForLine("COM99=", timeout).has_value();
  }
  void Freeze() { mProcess.Signal(SIGSTOP); }
  void Thaw() { mProcess.Signal(SIGCONT); }
  // The controller answers every request busy from now on, or answers again.
  void AnswerBusy(bool busy) { mProcess.Signal(busy ? SIGUSR1 : SIGUSR2); }

private:
  sk::test::BackgroundProcess mProcess;
};

// The window with a controller that a test can freeze, make busy or thaw.
class WindowWithFreezableController : public RealWindow {
protected:
  bool StartFreezableController(const std::string &parameters = kControllerParameters) {
    sk::test::WriteFileBytes("controller.xml", parameters);
    controller =
        std::make_unique<FreezableController>(std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "controller.xml");
    return controller->WaitForPort();
  }
  void TearDown() override {
    controller.reset();
    RealWindow::TearDown();
  }
  std::unique_ptr<FreezableController> controller;
};

} // namespace x11
