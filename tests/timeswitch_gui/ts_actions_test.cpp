// The time-switch tab's buttons against the simulated controller behind the fake bus: read and write
// queued for the timer and run by its tick, the program file, reset and activation. The test thread
// plays the timer thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "protocol/ctr_link.h"
#include "protocol/file_names.h"
#include "protocol/para_header.h"
#include "protocol/protocol_hooks.h"
#include "protocol/run_files.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/timeswitch_gui/ts_panel_fixture.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/ts_transfer.h"

namespace {

using testbed::WindowTestBed;
using tstab::Cell;
using tstab::Tab;

// Popups are compared with these texts character for character, spelling included.
constexpr const char *kReadUnsaved =
    "You have unsaved data!\n\nDo you want to overwrite this data without saving the old data first?";
constexpr const char *kVersionMismatch = "Software-versions don't match!\n\nDo you want to continue?";
constexpr const char *kCheckPassword = "Please, check the password level!";
constexpr const char *kReadFailed = "An error occured while reading from controller!";
constexpr const char *kWriteFailed = "An error occured while writing to controller!";

class TsActions : public tstab::SimulatedTab {
protected:
  // Controller present and both software versions equal, so writes ask nothing. The simulated
  // controller holds known values that the read tests check: program 1 field 1 "5" becomes
  // channels A and C, program 12 field 3 "8" becomes mo-fr, and program 50 field 9 "0704" becomes
  // month 7, day 4.
  void SetUp() override {
    SetCtrPresent(1);
    SetHeaderText(Link().Data().info_version_ctr, "V2.07");
    SetHeaderText(Files().info_version_pc, "V2.07");
    SetParaFromPrgList(false); // as the tab's preparation leaves it
    sim.ts.SetLogicChannel(0, "7");
    sim.ts.SetLogicChannel(3, "2");
    sim.ts.SetActivation("1");
    sim.ts.SetFieldValue(1, 1, "5"); // program 1 on channels A and C
    sim.ts.SetFieldValue(1, 2, "1");
    sim.ts.SetFieldValue(1, 4, "6");
    sim.ts.SetFieldValue(12, 3, "8");
    sim.ts.SetFieldValue(50, 9, "0704");
  }
  void TearDown() override {
    // Clearing the first byte empties both version texts, so the next test starts without
    // versions.
    Link().Data().info_version_ctr[0] = 0;
    Files().info_version_pc[0] = 0;
  }

  // Sends a commit event to a tab control, as a click on it would.
  static void Press(int control) { ui::DispatchCtrlEvent(Tab(), control, ui::EVENT_COMMIT, 0, 0); }

  // True while a transfer runs, because the other tabs are dimmed for its length.
  bool OtherTabsDimmed() const {
    bool dimmed = false;
    ui::EasyTab_GetTabDimmed(Win().handle, Win().tabCtrlG, Win().adjustor_handleG, dimmed);
    return dimmed;
  }

  // Presses Read and lets the timer run it.
  void Read() {
    // The button only queues the read; the tick plays the timer thread and runs it.
    Press(TS_READ_BUTTON);
    bed.Tick();
  }

  // The messages and questions shown; file dialogs have no text and are left out.
  std::vector<std::string> Popups() {
    std::vector<std::string> texts;
    // File dialogs show up in the popup list as empty texts and are skipped here.
    for (const std::string &text : bed.Popups()) {
      if (!text.empty()) {
        texts.push_back(text);
      }
    }
    return texts;
  }
  bool Showed(const std::string &text) {
    // Searches every popup shown so far, unlike Popups().back(), because a failure may be followed
    // by other popups.
    const auto popups = bed.Popups();
    return std::find(popups.begin(), popups.end(), text) != popups.end();
  }
};

TEST_F(TsActions, ReadQueuesForTheTimerAndShowsWhatTheControllerHolds) {
  // Pressing Read marks the controller busy and records the queued job at once; the programs
  // arrive only with the tick.
  Press(TS_READ_BUTTON);
  EXPECT_EQ(isCtrComm(), 1);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_READ_TIME_TABLE);
  EXPECT_TRUE(OtherTabsDimmed());
  EXPECT_TRUE(tstab::Dimmed(Tab(), TS_READ_BUTTON)) << "the tab shows the busy state at once";
  EXPECT_TRUE(Popups().empty()) << "nothing unsaved, nothing asked";

  bed.Tick();
  EXPECT_EQ(isCtrComm(), 0);
  EXPECT_FALSE(OtherTabsDimmed());
  EXPECT_EQ(Ts().Para[0].channels, 5);
  EXPECT_EQ(Ts().Para[0].state, 1);
  EXPECT_EQ(Ts().Para[11].days, 8);
  EXPECT_EQ(Ts().Para[49].endMonth, 7);
  EXPECT_EQ(Cell(2, 1), "A-C-");
  EXPECT_EQ(Cell(4, 1), "0");
  EXPECT_EQ(Cell(7, 12), "mo-fr");
  EXPECT_EQ(Cell(6, 50), "4.Jul");
  EXPECT_EQ(tstab::Value(Tab(), TS_CHANNEL_A), 7);
  EXPECT_EQ(tstab::Value(Tab(), TS_CHANNEL_D), 2);
  EXPECT_EQ(tstab::Value(Tab(), TS_ACTIVATION_SWITCH), 1);
  EXPECT_EQ(TsTab().g_prgListOk.load(), 1);
  // Data just read is not in a file yet, so it counts as unsaved, but it is not new for the
  // controller.
  EXPECT_EQ(TsTab().g_needtosave.load(), 1);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 0);
  std::string version;
  ui::GetCtrlVal(Tab(), TS_VERSION_TEXT, version);
  EXPECT_EQ(version, "PC Software Version: V2.07");
  EXPECT_FALSE(tstab::Visible(Tab(), TS_PROGRESS_BAR));
  EXPECT_FALSE(tstab::Dimmed(Tab(), TS_WRITE_BUTTON)) << "a program list is held now";
  EXPECT_TRUE(tstab::Visible(Tab(), TS_UNSAVED_MARK));

  // A second read reuses the rows.
  sim.ts.SetFieldValue(1, 1, "15");
  // A second read with program 1's channels changed to 15 refills the same 50 rows and shows
  // "ABCD".
  Read();
  int rows = 0;
  ui::GetNumTableRows(Tab(), TS_PRG_TABLE, rows);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(Cell(2, 1), "ABCD");
}

TEST_F(TsActions, ReadAsksFirstWhenDataWouldBeLost) {
  struct Case {
    bool needToSave, newPcData, answer;
    bool asked, queued;
  };
  // The question comes when either flag is set; the read is queued only when nothing was asked or
  // the answer was yes.
  const Case cases[] = {{true, false, false, true, false},
                        {false, true, false, true, false},
                        {true, true, true, true, true},
                        {false, false, false, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.needToSave) + std::to_string(c.newPcData) + std::to_string(c.answer));
    TsTab().g_needtosave = c.needToSave ? 1 : 0;
    TsTab().g_new_pc_data = c.newPcData ? 1 : 0;
    bed.confirm = c.answer;
    const size_t before = Popups().size();
    Press(TS_READ_BUTTON);
    EXPECT_EQ(Popups().size() > before && Popups().back() == kReadUnsaved, c.asked);
    EXPECT_EQ(Main().ctr_comm_was.load() == CTR_COMM_READ_TIME_TABLE, c.queued);
    EXPECT_EQ(isCtrComm() == 1, c.queued);
    // Puts the link back to idle so the next case starts from the same state.
    SetCtrComm(0);
    SetCtrCommWas(CTR_COMM_NONE);
  }
}

TEST_F(TsActions, ReadAndWriteNeedAPresentIdleController) {
  // Three refusals in turn: no controller, a transfer already running, and Write with no program
  // list held.
  SetCtrPresent(0);
  Press(TS_READ_BUTTON);
  EXPECT_EQ(isCtrComm(), 0);
  SetCtrPresent(1);
  SetCtrComm(1);
  Press(TS_READ_BUTTON);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
  SetCtrComm(0);
  Press(TS_WRITE_BUTTON);
  EXPECT_EQ(isCtrComm(), 0) << "no program list held yet";
}

TEST_F(TsActions, FailedReadTellsWhyMarksTheControllerAbsentAndKeepsTheData) {
  struct Case {
    const char *name;
    void (*fault)(sim::SimTimeSwitch &);
    const char *message;
  };
  // A refused selection gives the password message; a read answered with a different number gives
  // the general read error.
  const Case cases[] = {
      {"selection refused: password", [](sim::SimTimeSwitch &ts) { ts.ScriptWriteResult(0xC10, 0, 3); },
       kCheckPassword},
      {"wrong number", [](sim::SimTimeSwitch &ts) { ts.ScriptReadNumber(3, 4, 0xC15); }, kReadFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Known held values are set first, so the case can show that a failed read keeps them.
    Ts().Para[0].priority = 9;
    SetParaLogicChannel(MakeParaEntry(0xC0A, "3"));
    SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "0"));
    SetCtrPresent(1);
    c.fault(sim.ts);
    Read();
    EXPECT_TRUE(Showed(c.message));
    EXPECT_EQ(isCtrPresent(), 0);
    EXPECT_EQ(isCtrComm(), 0);
    EXPECT_FALSE(OtherTabsDimmed());
    EXPECT_EQ(TsTab().g_prgListOk.load(), 0);
    EXPECT_EQ(Ts().Para[0].priority, 9) << "the programs held stay";
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "3") << "the channels held stay";
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "0");
    // Puts both scripted answers back, so the next case meets only its own fault.
    sim.ts.ScriptWriteResult(0xC10, 0, 0);
    sim.ts.ScriptReadNumber(3, 4, 0xC14);
  }
}

TEST_F(TsActions, StoppedReadLeavesTableAndFlagsAsTheyWere) {
  Ts().Para[0].priority = 9;
  SetParaLogicChannel(MakeParaEntry(0xC0A, "3"));
  TsTab().g_new_pc_data = 0;
  TsTab().g_needtosave = 0;
  ui::SetCtrlVal(Tab(), TS_STOP_TOGGLE, 1); // stops after the first program
  Read();
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(Ts().Para[0].priority, 9);
  // The first program's channels are still 0, so nothing from the stopped read reached Para.
  EXPECT_EQ(Ts().Para[0].channels, 0);
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "3");
  EXPECT_EQ(TsTab().g_prgListOk.load(), 0);
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  EXPECT_EQ(isCtrPresent(), 1);
  EXPECT_EQ(isCtrComm(), 0);
  // The stop toggle is set back to 0 once the stopped read ends.
  EXPECT_EQ(tstab::Value(Tab(), TS_STOP_TOGGLE), 0);
  EXPECT_EQ(sim.ts.Selector(), 1) << "the controller's selector is restored";
}

TEST_F(TsActions, WriteSendsParaAndClearsTheWriteMark) {
  Read();
  // Program 2 is changed after the read; only its fields should differ on the controller, while
  // program 1 keeps its "5".
  Ts().Para[1].channels = 2;
  Ts().Para[1].hour = 13;
  Ts().Para[1].startMonth = 3;
  Ts().Para[1].startDay = 15;
  SetParaLogicChannel(MakeParaEntry(0xC0B, "4"));
  Press(TS_WRITE_BUTTON);
  EXPECT_TRUE(Popups().empty()) << "equal versions, nothing asked";
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_WRITE_TIME_TABLE);
  bed.Tick();
  EXPECT_EQ(sim.ts.FieldValue(2, 1), "2");
  EXPECT_EQ(sim.ts.FieldValue(2, 4), "13");
  // The start date is sent as month then day in four digits, 3 and 15 giving "0315".
  EXPECT_EQ(sim.ts.FieldValue(2, 8), "0315");
  EXPECT_EQ(sim.ts.FieldValue(1, 1), "5");
  EXPECT_EQ(sim.ts.LogicChannel(1), "4");
  // A successful write clears the write mark and leaves the controller present.
  EXPECT_EQ(TsTab().g_needtowrite.load(), 0);
  EXPECT_EQ(isCtrComm(), 0);
  EXPECT_EQ(isCtrPresent(), 1);
  EXPECT_FALSE(OtherTabsDimmed());
}

TEST_F(TsActions, WriteWithAnotherVersionAsksFirst) {
  Read();
  // A different PC version makes Write ask first; a no leaves the link idle, a yes queues the
  // write.
  SetHeaderText(Files().info_version_pc, "V1.00");
  bed.confirm = false;
  Press(TS_WRITE_BUTTON);
  EXPECT_EQ(Popups().back(), kVersionMismatch);
  EXPECT_EQ(isCtrComm(), 0);
  bed.confirm = true;
  Press(TS_WRITE_BUTTON);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_WRITE_TIME_TABLE);
}

TEST_F(TsActions, RefusedWriteAsksForThePasswordAndKeepsTheWriteMark) {
  struct Case {
    uint8_t result;
    const char *message;
  };
  // Answers 2 and 3 to the write of program 3 both give the password message, keep the write mark
  // and mark the controller absent.
  for (const Case &c : {Case{2, kCheckPassword}, Case{3, kCheckPassword}}) {
    SCOPED_TRACE(int(c.result));
    SetCtrPresent(1);
    Read();
    sim.ts.ScriptWriteResult(0xC13, 3, c.result);
    Press(TS_WRITE_BUTTON);
    bed.Tick();
    EXPECT_EQ(Popups().back(), c.message);
    EXPECT_EQ(TsTab().g_needtowrite.load(), 1);
    EXPECT_EQ(isCtrPresent(), 0);
    EXPECT_EQ(isCtrComm(), 0);
    sim.ts.ScriptWriteResult(0xC13, 3, 0);
  }
}

TEST_F(TsActions, WriteToASilentControllerFails) {
  Read();
  // The controller stops answering, so the write ends with the general write error.
  sim.controller.InjectNoAnswer(1000);
  Press(TS_WRITE_BUTTON);
  bed.Tick();
  EXPECT_EQ(Popups().back(), kWriteFailed);
  EXPECT_EQ(TsTab().g_needtowrite.load(), 1);
  EXPECT_EQ(isCtrPresent(), 0);
}

TEST_F(TsActions, SavedFileLoadsBack) {
  Read();
  bed.file = (std::filesystem::current_path() / "programs.xml").string();
  Press(TS_SAVE_BUTTON);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  // The count of programs loaded is asserted as the save leaves it.
  EXPECT_EQ(Ts().ubAmountProgLoadedG, 49);
  EXPECT_TRUE(tstab::Visible(Tab(), TS_FILE_NAME)) << "the saved file shows at once";
  EXPECT_FALSE(tstab::Visible(Tab(), TS_UNSAVED_MARK));

  // Changed and reset, then loaded again: the saved programs come back.
  Press(TS_RESET_BUTTON);
  ASSERT_EQ(Ts().Para[0].channels, 0);
  Press(TS_LOAD_BUTTON);
  EXPECT_EQ(Popups().back(),
            "You have unsaved data!\n\nDo you want to load new data without saving the old data first?");
  EXPECT_EQ(Ts().Para[0].channels, 5);
  EXPECT_EQ(Ts().Para[49].endMonth, 7);
  EXPECT_EQ(Cell(2, 1), "A-C-");
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "7");
  EXPECT_EQ(tstab::Value(Tab(), TS_CHANNEL_A), 7);
  // Loaded data matches its file, so it is not unsaved, but it counts as new for the controller.
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 1);
  EXPECT_EQ(TsTab().g_prgListOk.load(), 1);
  std::string shown;
  ui::GetCtrlVal(Tab(), TS_FILE_NAME, shown);
  EXPECT_EQ(shown, "programs.xml");
  EXPECT_TRUE(tstab::Visible(Tab(), TS_FILE_NAME));
}

TEST_F(TsActions, LoadedFileWithoutProgramsChangesNoFlag) {
  {
    // A file with one parameter and no programs: the load refuses it with a message and takes
    // nothing from it.
    std::ofstream file("channels.xml");
    file << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<parameterlist version=\"V1\" date=\"\">\n"
            "    <parameter ncode=\"0c0a\" pdef=\"4\" />\n</parameterlist>\n";
  }
  SetParaLogicChannel(MakeParaEntry(0xC0A, "3"));
  bed.file = (std::filesystem::current_path() / "channels.xml").string();
  Press(TS_LOAD_BUTTON);
  EXPECT_EQ(Popups().back(), "Parameter file don't contain any timeswitch programs.");
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "3") << "the file's channel is not taken";
  EXPECT_EQ(TsTab().g_prgListOk.load(), 0);
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 0);
  EXPECT_FALSE(tstab::Visible(Tab(), TS_FILE_NAME));
}

TEST_F(TsActions, LoadWithUnsavedDataAndNoLoadsNothing) {
  TsTab().g_needtosave = 1;
  bed.confirm = false;
  bed.file = "never-asked.xml";
  // The question is refused, so the file dialog never opens.
  Press(TS_LOAD_BUTTON);
  ASSERT_EQ(bed.Popups().size(), 1u) << "only the question, no file dialog";
  EXPECT_EQ(TsTab().g_prgListOk.load(), 0);
}

TEST_F(TsActions, SaveCancelledOrFailed) {
  Read();
  // An empty file name is a cancelled dialog: nothing is shown and the data stays unsaved.
  bed.file = "";
  Press(TS_SAVE_BUTTON);
  EXPECT_TRUE(Popups().empty()) << "a cancelled dialog shows nothing";
  EXPECT_EQ(TsTab().g_needtosave.load(), 1);
  bed.file = (std::filesystem::current_path() / "no-such-folder" / "programs.xml").string();
  Press(TS_SAVE_BUTTON);
  // The file writer says what failed; the tab then says the save failed.
  ASSERT_FALSE(Popups().empty());
  EXPECT_EQ(Popups().back(),
            "File save failed!\n Error Nummer: 1\n " + bed.file + ": No such file or directory\n");
  EXPECT_EQ(TsTab().g_needtosave.load(), 1);
}

TEST_F(TsActions, SaveNeedsAProgramList) {
  // With no program list held, Save does nothing: no dialog and no file.
  bed.file = (std::filesystem::current_path() / "not-saved.xml").string();
  Press(TS_SAVE_BUTTON);
  EXPECT_FALSE(std::filesystem::exists("not-saved.xml"));
  EXPECT_TRUE(bed.Popups().empty()) << "not even the file dialog";
}

TEST_F(TsActions, ResetAlwaysAsksAndEmptiesEverything) {
  bed.confirm = false;
  // Reset asks even when nothing is unsaved; a no leaves the flags as they were.
  Press(TS_RESET_BUTTON);
  EXPECT_EQ(Popups().back(), "You have unsaved data!\n\nDo you want to reset table data without saving?");
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);

  Read();
  TsTab().g_needtowrite = 1;
  bed.confirm = true;
  // A confirmed reset sets every channel to "1", the activation to "0" and all programs to empty
  // with an end date of 31.Dec, marks the data unsaved and clears the new-data and write marks.
  Press(TS_RESET_BUTTON);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(i)), "1");
    EXPECT_EQ(tstab::Value(Tab(), g_channelCtrl[i]), 1) << "the controls show what a write sends";
  }
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "0");
  EXPECT_EQ(tstab::Value(Tab(), TS_ACTIVATION_SWITCH), 0);
  EXPECT_EQ(Ts().Para[0].channels, 0);
  EXPECT_EQ(Ts().Para[49].endMonth, 12);
  EXPECT_EQ(Ts().Para[49].endDay, 31);
  EXPECT_EQ(Cell(2, 1), "----");
  EXPECT_EQ(TsTab().g_needtosave.load(), 1);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 0);
  EXPECT_EQ(TsTab().g_needtowrite.load(), 0);
}

TEST_F(TsActions, ActivationSwitchMarksNewDataButNotUnsaved) {
  ui::SetCtrlVal(Tab(), TS_ACTIVATION_SWITCH, 1);
  // The switch stores its value in the activation parameter and marks it new for the controller,
  // but not unsaved.
  Press(TS_ACTIVATION_SWITCH);
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
  EXPECT_EQ(GetParaTimeSwitchActivation().id, 0xC1F);
  EXPECT_EQ(TsTab().g_new_pc_data.load(), 1);
  EXPECT_EQ(TsTab().g_needtosave.load(), 0);
  ui::SetCtrlVal(Tab(), TS_ACTIVATION_SWITCH, 0);
  Press(TS_ACTIVATION_SWITCH);
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "0");
}

} // namespace

namespace {

TEST_F(TsActions, WriteWithAFailedFieldReportsItAndStillSucceeds) {
  Read();
  // The write of program 5's field is scripted to fail; the report counts 504 positions written
  // and 503 effectively written, and the write still counts as done.
  sim.ts.ScriptWriteResult(0xC14, 5, 4); // program 5's hour: value implausible
  Press(TS_WRITE_BUTTON);
  bed.Tick();
  ASSERT_FALSE(Popups().empty());
  const std::string report = Popups().back();
  EXPECT_NE(report.find("Errors encountered while writing:"), std::string::npos) << report;
  EXPECT_NE(report.find("504 positions have been written."), std::string::npos) << report;
  EXPECT_NE(report.find("503 positions have been effectively written."), std::string::npos) << report;
  EXPECT_EQ(TsTab().g_needtowrite.load(), 0);
  EXPECT_EQ(isCtrPresent(), 1);
}

TEST_F(TsActions, TimerTickRefreshesTheTab) {
  // A tick refreshes the tab while idle, so a read button left dimmed becomes usable again.
  ui::SetCtrlAttribute(Tab(), TS_READ_BUTTON, ui::ATTR_DIMMED, 1);
  bed.Tick();
  EXPECT_EQ(isCtrPresent(), 1);
  EXPECT_FALSE(tstab::Dimmed(Tab(), TS_READ_BUTTON));
}

} // namespace

namespace {

// A program the controller refuses to select ends the write as failed: the user is told, and the
// programs stay to be written.
TEST_F(TsActions, WriteWithARefusedSelectionFailsAndStaysToBeWritten) {
  Read();
  // A refused selection, unlike the refused field above, fails the whole write: no count report is
  // shown and the write mark stays.
  sim.ts.ScriptWriteResult(0xC10, 5, 4);
  Press(TS_WRITE_BUTTON);
  bed.Tick();
  EXPECT_TRUE(Showed(kWriteFailed));
  for (const std::string &popup : Popups()) {
    EXPECT_EQ(popup.find("positions have been written"), std::string::npos) << popup;
  }
  EXPECT_EQ(TsTab().g_needtowrite.load(), 1);
  EXPECT_EQ(isCtrComm(), 0);
}

} // namespace
