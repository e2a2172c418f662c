// The time-switch tab against kvb-sim's controller over a line that loses every third answer: the tab
// writes its programs, reads them back, and each transfer ends with every value as the controller
// holds it. Either the request is lost before the controller takes it, or the controller takes it (a
// read moves its read position on) and its answer is lost; then the read resumes at the parameter it
// wants. The line has no other master, so the library sends at once: the transfers' thousands of
// requests take about a minute instead of twice that on a slave bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/protocol_hooks.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/e2e_window/window_over_sim.h"
#include "tests/timeswitch/random_programs.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

using namespace windowsim;

struct LossCase {
  const char *name;
  std::vector<std::string> faults;
};

void PrintTo(const LossCase &c, std::ostream *out) {
  *out << c.name;
}

class TimeSwitchOverLossySim : public WindowOverSim, public ::testing::WithParamInterface<LossCase> {
protected:
  void SetUp() override {
    WindowOverSim::SetUp();
    sim.reset();
    sim = sk::test::StartSimulatedController(kSim, "controller.xml", GetParam().faults);
    ASSERT_NE(sim, nullptr);
  }
};

std::vector<std::string> ProgramTexts() {
  std::vector<std::string> texts;
  for (int p = 0; p < PRG_COUNT; ++p) {
    for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
      texts.push_back(std::to_string(p + 1) + "/" + std::to_string(f) + "=" + GetIPrgStrVal(p, f));
    }
  }
  return texts;
}

std::vector<std::string> ChannelsAndActivation() {
  std::vector<std::string> texts;
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    texts.push_back(ParaValueText(GetParaLogicChannel(i)));
  }
  texts.push_back(ParaValueText(GetParaTimeSwitchActivation()));
  return texts;
}

// Chooses COM99 and waits for the controller's answer to the presence poll. The version text is not
// waited for: its request may be the one that loses its answer, and a window of an earlier test in
// this process leaves the version known, so it is not asked again.
bool ConnectToALossyLine() {
  int index = -1;
  if (!WaitUntil([&] { return (index = RingIndexOf("COM99")) > 0; }, 10s)) {
    return false;
  }
  ui::SetCtrlIndex(Win().handle, 3, index);
  Press(Win().handle, 3);
  return WaitUntil([] { return Main().ctr_present == 1; });
}

// Presses a transfer button until the transfer is queued (a lost presence poll may show the controller
// absent for a moment, and the button then does nothing), then waits for its end. A transfer takes about
// a minute, and well over two on a loaded machine: the limit only ends one that never ends.
bool RunTransfer(int button) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (WaitUntil([] { return Main().ctr_present == 1 && Main().ctr_comm == 0; }, 5s)) {
      Press(Win().timeswitch_handleG, button);
      if (Main().ctr_comm == 1) {
        return WaitUntil([] { return Main().ctr_comm == 0; }, 400s);
      }
    }
  }
  return false;
}

TEST_P(TimeSwitchOverLossySim, WrittenProgramsComeBackWhole) {
  const std::vector<std::string> writtenRest = {"3", "12", "7", "0", "1"};
  bool connected = false, wrote = false, read = false;
  std::vector<std::string> written, readBack, readRest;
  EXPECT_EQ(RunWindow([&] {
              if (!(connected = ConnectToALossyLine())) {
                return;
              }
              // The tab holds programs of its own, as after loading a file.
              tstest::RandomPrograms(17);
              written = ProgramTexts();
              for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
                SetParaLogicChannel(MakeParaEntry(TS_LOGIC_CHANNEL_A + i, writtenRest[i]));
              }
              SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, writtenRest[4]));
              TsTab().g_prgListOk = 1;
              if (!(wrote = RunTransfer(TS_WRITE_BUTTON))) {
                return;
              }
              // Nothing of what was written stays on the PC side.
              std::fill(std::begin(Ts().Para), std::end(Ts().Para), SwitchProgram{});
              for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
                SetParaLogicChannel(MakeParaEntry(TS_LOGIC_CHANNEL_A + i, "9"));
              }
              SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, "9"));
              TsTab().g_needtosave = 0;
              TsTab().g_new_pc_data = 0;
              read = RunTransfer(TS_READ_BUTTON) && TsTab().g_prgListOk == 1;
              readBack = ProgramTexts();
              readRest = ChannelsAndActivation();
            }),
            0);
  ASSERT_TRUE(connected) << "the controller never answered";
  ASSERT_TRUE(wrote) << "the write did not end";
  EXPECT_EQ(MessagesBesideALateConnect(), std::vector<std::string>{});
  ASSERT_TRUE(read) << "the read did not end with the programs";
  EXPECT_EQ(readBack, written);
  EXPECT_EQ(readRest, writtenRest);
}

INSTANTIATE_TEST_SUITE_P(Faults, TimeSwitchOverLossySim,
                         ::testing::Values(LossCase{"RequestLost",
                                                    {"--bus", "silent", "--no-answer-every", "3"}},
                                           LossCase{"AnswerLostAfterTheControllerTookIt",
                                                    {"--bus", "silent", "--answer-lost-every", "3"}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
