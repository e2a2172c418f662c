#include "tests/support/simulated_controller.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sk::test {

std::unique_ptr<BackgroundProcess> StartSimulatedController(const std::string &sim,
                                                            const std::string &paramsFile,
                                                            const std::vector<std::string> &faults) {
  std::vector<std::string> argv{sim, "--port", "COM99", "--params", paramsFile, "--whole-frames"};
  argv.insert(argv.end(), faults.begin(), faults.end());
  auto process = std::make_unique<BackgroundProcess>(argv);
  if (!process->Started()) {
    ADD_FAILURE() << "kvb-sim did not start";
    return nullptr;
  }
  if (!process->WaitForLine("COM99=", std::chrono::seconds(20))) {
    ADD_FAILURE() << "kvb-sim offered no port";
    return nullptr;
  }
  return process;
}

ProcessResult RunUntilExitCode(const std::vector<std::string> &argv, int expectedExitCode) {
  ProcessResult result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = RunProcess(argv, std::chrono::seconds(60));
    if (result.exitCode == expectedExitCode) {
      break;
    }
  }
  return result;
}

} // namespace sk::test
