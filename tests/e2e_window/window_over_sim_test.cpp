// A technician's round in the window against kvb-sim's controller: the port appears in the ring,
// connect, read, edit, write back, save and load .xml and .par, report, disconnect. The window runs in
// this process with the real bus library; the simulator offers its pseudo-terminal as COM99.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "shell/gui/param_transfers.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/e2e_window/window_over_sim.h"

namespace {

using namespace windowsim;

TEST_F(WindowOverSim, ReadEditWriteSaveLoadReportDisconnect) {
  std::vector<std::string> readRows, writtenRows, loadedRows;
  std::string busType, version, report;
  bool connected = false, read = false, written = false, absent = false;
  // RunWindow runs the round inside the window's own run and returns its result, expected to be 0;
  // the lambda only fills the captured locals, and every check on them is made after the window
  // has ended.
  EXPECT_EQ(RunWindow([&] {
              connected = Connect();
              if (!connected) {
                return;
              }
              ui::GetCtrlVal(Win().handle, 32, busType);
              ui::GetCtrlVal(Win().handle, 7, version);

              Press(Win().adjustor_handleG, 4); // controller to PC
              // A read counts as finished only when ctr_comm is back at 0 and pcok is 1; the table
              // rows are taken only after that wait.
              read = WaitUntil([] { return Main().ctr_comm == 0 && Win().pcok == 1; });
              readRows = TableRows();

              ui::SetTableCellVal(Win().adjustor_handleG, 6, {1, 1}, std::string("11"));
              // The cell edit goes through the table handler as a commit event, so P.001 changes
              // from 10 to 11 before the write is pressed.
              HandleTable(Win().adjustor_handleG, 6, ui::EVENT_COMMIT, nullptr, 1, 0);
              Press(Win().adjustor_handleG, 2); // PC to controller
              // The wait for ctr_comm to become 1 comes first, because ctr_comm is already 0
              // before the write starts and waiting only for 0 would end at once.
              WaitUntil([] { return Main().ctr_comm == 1; }, 5s);
              WaitUntil([] { return Main().ctr_comm == 0; });
              Press(Win().adjustor_handleG, 4); // read back what the controller holds now
              // The && skips the second wait when the transfer never started within 5 s, so
              // written is true only if the read-back both began and ended.
              written = WaitUntil([] { return Main().ctr_comm == 1; }, 5s) &&
                        WaitUntil([] { return Main().ctr_comm == 0; });
              writtenRows = TableRows();

              Choose("set.xml");
              // These presses must leave set.xml and set.par on disk, and the press that follows
              // must put the .par contents back into the table, since loadedRows is later compared
              // with writtenRows.
              Press(Win().adjustor_handleG, 5);
              Choose("set.par");
              Press(Win().adjustor_handleG, 5);
              Press(Win().adjustor_handleG, 3);
              loadedRows = TableRows();
              Choose("report.txt");
              Press(Win().adjustor_handleG, 8);
              report = sk::test::ReadFileBytes("report.txt");

              ui::SetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, "Disconnect");
              Press(Win().handle, 36);
              absent = WaitUntil([] { return Main().ctr_present == 0; });
            }),
            0);

  // ASSERT rather than EXPECT ends the test here, so the checks below never run on rows that were
  // never filled.
  ASSERT_TRUE(connected) << "the controller never answered";
  EXPECT_FALSE(busType.empty());
  EXPECT_EQ(version, "KD9M V3.12 SIM");
  ASSERT_TRUE(read);
  const std::vector<std::string> expected = {"P.001=10", "P.002=20", "P.005=50", "P.927=20240815",
                                             "A.001=ABC"};
  EXPECT_EQ(readRows, expected);
  ASSERT_TRUE(written);
  EXPECT_EQ(writtenRows.front(), "P.001=11") << "the controller holds the written value";
  EXPECT_TRUE(std::filesystem::exists("set.xml"));
  EXPECT_TRUE(std::filesystem::exists("set.par"));
  EXPECT_EQ(loadedRows, writtenRows) << "the .par file loads back";
  EXPECT_NE(report.find("P.001 =      11"), std::string::npos) << report;
  EXPECT_TRUE(absent);
  EXPECT_EQ(MessagesBesideALateConnect(), std::vector<std::string>{});
}

TEST_F(WindowOverSim, UnpluggedPortShowsTheControllerLostWithoutHanging) {
  bool connected = false, lost = false;
  std::string busVisible;
  EXPECT_EQ(RunWindow([&] {
              connected = Connect();
              if (!connected) {
                return;
              }
              sim->Stop(); // the simulated adapter goes away
              // ctr_present falling to 0 after the simulator stops is the only sign checked that
              // the window noticed the lost port.
              lost = WaitUntil([] { return Main().ctr_present == 0; });
            }),
            0)
      << "quit works after the port is gone";
  ASSERT_TRUE(connected);
  EXPECT_TRUE(lost) << "the window shows the controller lost";
}

} // namespace
