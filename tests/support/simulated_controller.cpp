/*
 * Helpers for end-to-end tests against kvb-sim. One reads the parameters out of a list file. One
 * starts kvb-sim in the background and returns only once it has offered its port. One runs a
 * command again until it gives the expected exit code.
 */
#include "tests/support/simulated_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>

namespace sk::test {

std::vector<std::pair<std::string, std::string>> ListedParameters(const std::string &file) {
  // The regex matches only an ncode attribute followed by pdef, in that order; an element with
  // them reversed or with another attribute between them is not listed.
  static const std::regex kElement(R"re(<parameter\s+ncode\s*=\s*"([^"]*)"\s+pdef\s*=\s*"([^"]*)")re");
  std::vector<std::pair<std::string, std::string>> listed;
  for (auto it = std::sregex_iterator(file.begin(), file.end(), kElement); it != std::sregex_iterator();
       ++it) {
    std::string ncode = (*it)[1].str();
    // Lower-casing lets a file that holds A001 compare equal to the a001 the program writes.
    std::transform(ncode.begin(), ncode.end(), ncode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    listed.emplace_back(ncode, (*it)[2].str());
  }
  return listed;
}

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
  // kvb-sim writes a line beginning COM99= once its port is there; waiting for that line keeps a
  // test from connecting too early.
  if (!process->WaitForLine("COM99=", std::chrono::seconds(20))) {
    ADD_FAILURE() << "kvb-sim offered no port";
    return nullptr;
  }
  return process;
}

ProcessResult RunUntilExitCode(const std::vector<std::string> &argv, int expectedExitCode) {
  ProcessResult result;
  // There are at most three runs, and the last result is returned even if no run gave the expected
  // code, so the caller's own check reports the failure.
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = RunProcess(argv, std::chrono::seconds(60));
    if (result.exitCode == expectedExitCode) {
      break;
    }
  }
  return result;
}

} // namespace sk::test
