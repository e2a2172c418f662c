// Values longer than a parameter file holds (11 characters) in the window: a read that meets one on the
// controller ends with the parameter named and the set the window held before stays; a file that holds
// one is refused with the parameter named, as any file that cannot be read (the tab then holds no set),
// and nothing of it, cut or whole, reaches the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/e2e_window/window_over_sim.h"

namespace {

using namespace windowsim;

const std::string kHeldSet = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                             "<parameterlist version=\"KD9M V3.12 SIM\" editor=\"\" serial=\"\" date=\"\">\n"
                             "  <parameter ncode=\"0001\" pdef=\"7\"/>\n"
                             "  <parameter ncode=\"0002\" pdef=\"8\"/>\n"
                             "</parameterlist>\n";

bool Holds(const std::vector<std::string> &messages, const std::string &text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

TEST_F(WindowOverSim, ALongValueEndsTheReadKeepingTheHeldSetAndAFileHoldingOneIsRefused) {
  sim.reset();
  sim = sk::test::StartSimulatedController(kSim, "controller.xml", {"--value", "0005=123456789012"});
  ASSERT_NE(sim, nullptr);
  sk::test::WriteFileBytes("held.xml", kHeldSet);
  std::string longFile = kHeldSet;
  longFile.replace(longFile.find("pdef=\"8\""), 8, "pdef=\"abcdefghijklm\"");
  sk::test::WriteFileBytes("long.xml", longFile);

  std::vector<std::string> held, afterRead, afterLoad;
  bool connected = false, readEnded = false;
  EXPECT_EQ(RunWindow([&] {
              connected = Connect();
              if (!connected) {
                return;
              }
              Choose("held.xml");
              Press(Win().adjustor_handleG, 3); // file to PC
              held = TableRows();

              Press(Win().adjustor_handleG, 4); // controller to PC
              readEnded = WaitUntil([] { return Main().ctr_comm == 1; }, 5s) &&
                          WaitUntil([] { return Main().ctr_comm == 0; });
              afterRead = TableRows();

              Choose("long.xml");
              Press(Win().adjustor_handleG, 3);
              afterLoad = TableRows();
            }),
            0);

  ASSERT_TRUE(connected) << "the controller never answered";
  EXPECT_EQ(held, (std::vector<std::string>{"P.001=7", "P.002=8"}));
  ASSERT_TRUE(readEnded);
  EXPECT_EQ(afterRead, held);
  EXPECT_TRUE(afterLoad.empty()) << ::testing::PrintToString(afterLoad);
  EXPECT_TRUE(Holds(messages, "P.005: Parameter value is longer than 11 characters!\n"))
      << ::testing::PrintToString(messages);
  EXPECT_TRUE(Holds(messages, "P.002: Parameter value is longer than 11 characters!\n"))
      << ::testing::PrintToString(messages);
}

} // namespace
