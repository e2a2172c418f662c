#pragma once
// kvb-sim as a controller that can be lost while its port stays: stopped with SIGSTOP it falls silent
// (no token, no answer) and the pseudo-terminal stays open, as a controller that was switched off behind
// a working adapter. It can also be made to answer busy for a while. Started in the test's folder, offering
// COM99 with the given parameters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/common/test_support.h"
#include "tests/support/child_process.h"
#include "tests/window_x11/real_window.h"

namespace x11 {

class FreezableController {
public:
  FreezableController(const std::string &sim, const std::string &paramsFile) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    mPid = sk::test::SpawnTiedToTest({sim, "--port", "COM99", "--params", paramsFile},
                                     sk::test::ChildStreams{-1, out[1], -1});
    close(out[1]);
    mOut = out[0];
  }
  ~FreezableController() {
    if (mPid > 0) {
      kill(mPid, SIGCONT);
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    if (mOut >= 0) {
      close(mOut);
    }
  }
  FreezableController(const FreezableController &) = delete;
  FreezableController &operator=(const FreezableController &) = delete;

  // True once the port is offered (kvb-sim prints "COM99=<path>").
  bool WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (mOut >= 0 && text.find("COM99=") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd fd{mOut, POLLIN, 0};
      if (poll(&fd, 1, 100) > 0) {
        char buffer[256];
        const ssize_t n = read(mOut, buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        text.append(buffer, static_cast<size_t>(n));
      }
    }
    return text.find("COM99=") != std::string::npos;
  }
  void Freeze() { kill(mPid, SIGSTOP); }
  void Thaw() { kill(mPid, SIGCONT); }
  // The controller answers every request busy from now on, or answers again.
  void AnswerBusy(bool busy) { kill(mPid, busy ? SIGUSR1 : SIGUSR2); }

private:
  pid_t mPid = -1;
  int mOut = -1;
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
