// Servicekit from the command line against a simulated controller that answers late, as a radio or
// mobile-network modem or a gateway does: a dozen answers 100 ms late on a bus-master line and on a
// slave bus, and with the mobile-network setting every answer 300 ms late on both. A list read lists
// every parameter once, in order, and no frame of the PC begins over an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/support/simulated_controller.h"

namespace {

using namespace std::chrono_literals;
using sk::test::ProcessResult;

const std::string kServicekit = std::string(SK_BINARY_DIR) + "/shell/Servicekit";
const std::string kSim = std::string(SK_BINARY_DIR) + "/sim/kvb-sim";

struct LateCase {
  const char *name;
  std::vector<std::string> line; // the simulated bus and its lateness
  bool mobile;                   // the mobile-network setting
  std::vector<std::string> arguments;
  std::string out; // what standard output holds; a list read lists every parameter of the controller
};

const std::vector<std::pair<std::string, std::string>> kControllerList{
    {"0001", "10"}, {"0002", "20"}, {"0005", "50"}, {"0927", "20240815"}, {"a001", "ABC"}};

void PrintTo(const LateCase &c, std::ostream *os) {
  *os << c.name;
}

class ServicekitAnsweredLate : public ::testing::TestWithParam<LateCase> {
protected:
  // The setting must not reach the tests after this one in the same folder.
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove("Config.xml", error);
  }
};

TEST_P(ServicekitAnsweredLate, EveryJobWorks) {
  const LateCase &c = GetParam();
  sk::test::WriteFileBytes("controller.xml", sk::test::kSimulatedParameters);
  if (c.mobile) {
    // On a mobile network each given-up request waits the whole reply time-out for its late answer: a
    // shorter one than the built-in 2500 ms, still five times the lateness, saves seconds a job.
    sk::test::WriteFileBytes("Config.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                           "<config mobilenetwork=\"1\" timeout_para_access=\"1500\"/>\n");
  }
  std::vector<std::string> line = c.line;
  line.insert(line.end(), {"--record", "line.txt"});
  const auto sim = sk::test::StartSimulatedController(kSim, "controller.xml", line);
  ASSERT_NE(sim, nullptr);
  std::vector<std::string> arguments{kServicekit, "--quiet"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  arguments.insert(arguments.end(), {"--comport", "COM99"});
  const ProcessResult run = sk::test::RunProcess(arguments, 120s);
  // The simulator writes its record when it ends; it marks each frame the PC began over an answer.
  EXPECT_EQ(sim->Stop(), 0);
  const std::string record = sk::test::ReadFileBytes("line.txt");
  ASSERT_EQ(run.exitCode, 0) << run.err << "The line:\n" << record;
  if (c.arguments[0] == "--readctrl") {
    EXPECT_EQ(sk::test::ListedParameters(sk::test::ReadFileBytes("list.xml")), kControllerList);
  } else {
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_FALSE(record.empty());
  EXPECT_EQ(record.find("(over an answer)"), std::string::npos) << record;
}

const std::vector<std::string> kRead{"--readctrl", "list.xml"};
const std::vector<std::string> kReadPara{"--jumptopara", "--readpara", "P.002"};
const std::vector<std::string> kDozenLate{"--late-answer", "12", "--late-by", "100"};
const std::vector<std::string> kAllLate{"--answer-delay", "300"};

std::vector<std::string> Silent(std::vector<std::string> line) {
  line.insert(line.begin(), {"--bus", "silent"});
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServicekitAnsweredLate,
    ::testing::Values(LateCase{"MasterLineDozenLate", Silent(kDozenLate), false, kRead, ""},
                      LateCase{"SlaveBusDozenLate", kDozenLate, false, kRead, ""},
                      LateCase{"MasterLineAllLateMobile", Silent(kAllLate), true, kRead, ""},
                      LateCase{"MasterLineAllLateMobileReadPara", Silent(kAllLate), true, kReadPara, "20"},
                      LateCase{"MasterLineAllLateMobileInfo",
                               Silent(kAllLate),
                               true,
                               {"--ctrlinfo"},
                               "Software version: " + sk::test::kSimulatedVersion},
                      LateCase{"SlaveBusAllLateMobileReadPara", kAllLate, true, kReadPara, "20"},
                      LateCase{"SlaveBusAllLateMobile", kAllLate, true, kRead, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
