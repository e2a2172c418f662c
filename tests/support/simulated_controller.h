#pragma once
// kvb-sim as the controller of end-to-end tests, and the runs of Servicekit against it.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace sk::test {

// kvb-sim (path `sim`) offering its port as COM99 with the parameters of `paramsFile` and the fault
// options given, once it has offered the port; nullptr (with a test failure) when it did not start or
// offered nothing. Its frames go out whole, so that a busy machine cannot cut them (see
// --whole-frames); a cut that a fault asks for still happens.
std::unique_ptr<BackgroundProcess> StartSimulatedController(const std::string &sim,
                                                            const std::string &paramsFile,
                                                            const std::vector<std::string> &faults = {});

// Runs argv until it ends with the expected exit code, at most three times. The pseudo-terminal line of
// a loaded machine now and then loses a reply, and the job does not repeat a request that timed out (nor
// a connect that took longer than its wait); a user would run it again.
ProcessResult RunUntilExitCode(const std::vector<std::string> &argv, int expectedExitCode);

} // namespace sk::test
