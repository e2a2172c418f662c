#pragma once
// kvb-sim as the controller of end-to-end tests, and the runs of Servicekit against it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace sk::test {

// The software version of the parameter files that the tests give kvb-sim's controller.
inline const std::string kSimulatedVersion = "KD9M V3.12 SIM";

// Parameters of each kind a whole-list transfer meets (numbers, a date, a text), few enough to keep
// every transfer short.
inline const std::string kSimulatedParameters =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
    "<parameterlist version=\"" +
    kSimulatedVersion +
    "\" editor=\"\" serial=\"\" date=\"\">\r\n"
    "  <parameter ncode=\"0001\" pdef=\"10\"/>\r\n"
    "  <parameter ncode=\"0002\" pdef=\"20\"/>\r\n"
    "  <parameter ncode=\"0005\" pdef=\"50\"/>\r\n"
    "  <parameter ncode=\"0927\" pdef=\"20240815\"/>\r\n"
    "  <parameter ncode=\"A001\" pdef=\"ABC\"/>\r\n"
    "</parameterlist>\r\n";

// The parameters a list file holds, in file order: each element's ncode (in lower case, as the program
// writes it) and pdef.
std::vector<std::pair<std::string, std::string>> ListedParameters(const std::string &file);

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
