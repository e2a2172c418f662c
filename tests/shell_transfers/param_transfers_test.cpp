// The parametrisation tab's transfers: controller to PC and back through the timer's tick, files,
// report, header fields and value cells; a simulated controller behind the fake bus library.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "protocol/ctr_link.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "shell/gui/main_window.h"
#include "shell/gui/para_table.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"

namespace {

using testbed::WindowTestBed;

// Control number of the parametrisation table on the adjustor panel, used for every row and cell
// call in these tests.
constexpr int kTable = 6;

// Local date in the "%Y-%m-%d" form, which the read test expects in the header's date field after
// a read from the controller; the ten characters and the terminator fit the 16-byte buffer.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm instead of a shared static one.
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Reads the whole file in binary mode so the report's "\r\n" line ends reach the checks unchanged;
// a file that cannot be opened gives an empty string.
std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bed is declared after the simulated controller, so it is built after it and can take its
// address.
class ParamTransfers : public ::testing::Test {
protected:
  sim::SimController controller;
  WindowTestBed bed{&controller};

  // Calls a button's callback directly with a commit event on the adjustor panel, control 0 and no
  // callback data, in place of a click.
  void Press(int (*callback)(int, int, int, void *, int, int)) {
    callback(Win().adjustor_handleG, 0, ui::EVENT_COMMIT, nullptr, 0, 0);
  }

  // A held set of two parameters with its header, as a file load leaves it.
  void HoldSet() {
    // The list is cleared first so the set holds exactly the two entries appended next.
    ClearParaList();
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x001, "11")));
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x002, "22")));
    SetHeaderText(Files().info_version_pc, "OLD 1.0");
    SetHeaderText(Files().editor, "Ed");
    SetHeaderText(Files().serial, "S-1");
    SetHeaderText(Files().date, "2020-01-01");
    // pcok marks a held set, new_pc_data makes the next visibility pass copy the list into the
    // table, and needtosave 0 means nothing is unsaved.
    Win().pcok = 1;
    Win().new_pc_data = 1;
    Win().needtosave = 0;
    // This visibility pass copies the two entries into the table, so later row counts see 2.
    HandleVisibilityADJ();
  }

  // The controller's list read through the button and the next tick.
  void ReadFromController() {
    // The button only queues the read, and the bed's tick carries it out, so both steps must run
    // before the list is checked.
    Press(HandleCtrToPCButton);
    bed.Tick();
  }

  // If the query fails, rows keeps its start value and the result is 0.
  static int TableRows() {
    int rows = 0;
    ui::GetNumTableRows(Win().adjustor_handleG, kTable, rows);
    return rows;
  }
};

TEST_F(ParamTransfers, ReadQueuedByTheButtonRunsOnTheTickAndShowsTheSet) {
  bed.Tick(); // the presence poll reads the controller's version
  Press(HandleCtrToPCButton);
  EXPECT_TRUE(bed.Popups().empty()) << "nothing unsaved: no question";
  // ctr_comm 1 together with ctr_comm_was READ_LIST is the queued request that the next tick
  // carries out.
  EXPECT_EQ(Main().ctr_comm.load(), 1);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_READ_LIST);

  // This tick performs the read; afterwards the para list, appListG and the table all hold the
  // same count of more than 100 entries.
  bed.Tick();
  const int count = GetCurrentParaCount();
  ASSERT_GT(count, 100);
  EXPECT_EQ(static_cast<int>(Lists().appListG.size()), count);
  EXPECT_EQ(TableRows(), count);
  std::string label;
  ui::GetTableRowLabel(Win().adjustor_handleG, kTable, 1, label);
  // The label of row 1 shows that the first entry read has id 0x000.
  EXPECT_EQ(label, "P.000");
  EXPECT_EQ(Win().pcok.load(), 1);
  // A fresh read counts as unsaved, and ctr_comm back at 0 means the request is finished.
  EXPECT_EQ(Win().needtosave.load(), 1);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  // The read empties editor and serial, dates the header today and copies the controller's version
  // text into the PC version field.
  EXPECT_STREQ(Files().editor, "");
  EXPECT_STREQ(Files().serial, "");
  EXPECT_EQ(std::string(Files().date), Today());
  EXPECT_STREQ(Files().info_version_pc, "KD9M V3.12 SIM");
}

TEST_F(ParamTransfers, UnsavedSetAndNoLeavesEverythingAsItWas) {
  HoldSet();
  Win().needtosave = 1;
  // With confirm false, the bed answers the next question with No.
  bed.confirm = false;
  Press(HandleCtrToPCButton);
  ASSERT_EQ(bed.Popups().size(), 1u);
  EXPECT_EQ(
      bed.Popups()[0],
      "You have unsaved data!\n\nDo you want to overwrite this data without saving the old data first?");
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
}

// One way a queued read can break; messages is the number of popups expected afterwards.
struct BrokenRead {
  const char *name;
  bool stop;       // the user stops the read
  bool silent;     // the controller does not answer
  size_t messages; // popups shown
};

class BrokenReadKeepsTheHeldSet : public ParamTransfers, public ::testing::WithParamInterface<BrokenRead> {};

// Each case queues a read by hand and breaks it; afterwards the header, both held entries, the
// table rows and the flags must all be as HoldSet left them.
TEST_P(BrokenReadKeepsTheHeldSet, HeaderVersionListAndFlagsStay) {
  const BrokenRead &c = GetParam();
  HoldSet();
  // Marked present so that the silent case can show presence being dropped.
  Main().ctr_present = 1;
  if (c.stop) {
    // Control 7 on the adjustor panel, the one AdjDimming expects to be shown while busy, is set
    // to 1 before the tick.
    ui::SetCtrlVal(Win().adjustor_handleG, 7, 1);
  }
  if (c.silent) {
    // The simulator is told not to answer, so the read fails.
    controller.InjectNoAnswer(1000);
  }
  // The read is queued the way the button would queue it, without the button's question.
  Main().ctr_comm = 1;
  Main().ctr_comm_was = CTR_COMM_READ_LIST;
  bed.Tick();
  EXPECT_STREQ(Files().info_version_pc, "OLD 1.0");
  EXPECT_STREQ(Files().editor, "Ed");
  EXPECT_STREQ(Files().serial, "S-1");
  EXPECT_STREQ(Files().date, "2020-01-01");
  ASSERT_EQ(GetCurrentParaCount(), 2) << "the report still has the held set";
  // Index 1 is the second held entry, which still has "22".
  EXPECT_STREQ(GetParaFromList(1).value, "22");
  EXPECT_EQ(TableRows(), 2);
  EXPECT_EQ(Win().pcok.load(), 1);
  EXPECT_EQ(Win().needtosave.load(), 0);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  // A stop shows no popup; a failure shows one error and clears ctr_present.
  EXPECT_EQ(bed.Popups().size(), c.messages);
  if (c.silent) {
    EXPECT_EQ(bed.Popups()[0], "An error occured while reading parameters from controller!");
    EXPECT_EQ(Main().ctr_present.load(), 0);
  }
}

// The name generator uses each case's name field, so the tests read as stopped and failed.
INSTANTIATE_TEST_SUITE_P(Reads, BrokenReadKeepsTheHeldSet,
                         ::testing::Values(BrokenRead{"stopped", true, false, 0},
                                           BrokenRead{"failed", false, true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParamTransfers, EditedValueIsWrittenBackToTheController) {
  ReadFromController();
  // The first entry read from the simulator has id 0x000, so table row 2 is P.001.
  ASSERT_EQ(Lists().appListG.begin()->entry.id, 0x000);
  // Row 2 is P.001, a writeable parameter.
  ui::SetTableCellVal(Win().adjustor_handleG, kTable, {1, 2}, std::string("7A"));
  HandleTable(Win().adjustor_handleG, kTable, ui::EVENT_COMMIT, nullptr, 2, 0);
  Win().needtosave = 0;
  // The first commit takes the value; needtosave is then cleared so that this second commit alone
  // must set it again.
  HandleTable(Win().adjustor_handleG, kTable, ui::EVENT_COMMIT, nullptr, 2, 0);
  EXPECT_EQ(Win().needtosave.load(), 1) << "a cell edit marks the set unsaved";

  // After the read, the controller's version equals the held one, so no question appears and the
  // write is queued.
  Press(HandlePCToCtrButton);
  EXPECT_TRUE(bed.Popups().empty()) << "the versions match: no question";
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_WRITE_LIST);
  // The tick writes the set, after which the simulator holds "7A" for id 0x001.
  bed.Tick();
  EXPECT_EQ(controller.ValueOf(0x001), "7A");
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  EXPECT_EQ(Win().needtosave.load(), 1) << "a write does not save";
}

TEST_F(ParamTransfers, WriteAndSaveWithoutASetDoNothing) {
  // With no set held, neither button asks a question, queues a request or shows anything.
  for (auto *button : {HandlePCToCtrButton, HandlePCToDiskButton}) {
    Press(button);
  }
  EXPECT_TRUE(bed.Popups().empty());
  EXPECT_EQ(Main().ctr_comm.load(), 0);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
}

TEST_F(ParamTransfers, DifferentVersionsAskBeforeWriting) {
  HoldSet();
  // The only difference from the held "OLD 1.0" is the trailing blank.
  SetHeaderText(Link().Data().info_version_ctr, "OLD 1.0 "); // a trailing blank is a difference
  bed.confirm = false;
  Press(HandlePCToCtrButton);
  ASSERT_EQ(bed.Popups().size(), 1u);
  // rfind at position 0 checks the message's prefix.
  EXPECT_EQ(bed.Popups()[0].rfind("Software-versions don't match!", 0), 0u);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_NONE);
  // A Yes to the same question queues the write.
  bed.confirm = true;
  Press(HandlePCToCtrButton);
  EXPECT_EQ(Main().ctr_comm_was.load(), CTR_COMM_WRITE_LIST);
}

TEST_F(ParamTransfers, TableValueMustBeHexadecimal) {
  // Cases run in order on the same node, so a refused entry leaves the value accepted before it.
  struct Case {
    const char *typed;
    const char *held; // the node's value afterwards
    bool rejected;
  };
  // "1A" and "-5" are accepted, so a leading minus passes; "12G" and the empty text are refused,
  // and "-5" stays.
  const Case cases[] = {{"1A", "1A", false}, {"-5", "-5", false}, {"12G", "-5", true}, {"", "-5", true}};
  HoldSet();
  for (const Case &c : cases) {
    // Popups are cleared every round so each case sees only its own.
    bed.popups.clear();
    ui::SetTableCellVal(Win().adjustor_handleG, kTable, {1, 1}, std::string(c.typed));
    HandleTable(Win().adjustor_handleG, kTable, ui::EVENT_COMMIT, nullptr, 1, 0);
    // Table row 1 is the first node of the set, so its value is what the commit kept.
    EXPECT_STREQ(Lists().appListG.begin()->entry.value, c.held) << c.typed;
    ui::Value cell;
    ui::GetTableCellVal(Win().adjustor_handleG, kTable, {1, 1}, cell);
    EXPECT_EQ(ui::ValueAsText(cell), c.held) << "the cell shows what the set holds";
    EXPECT_EQ(bed.Popups(), c.rejected ? std::vector<std::string>{"This is not a valid value!\n"}
                                       : std::vector<std::string>{})
        << c.typed;
  }
}

TEST_F(ParamTransfers, HeaderFieldsGoIntoTheHeaderAndMarkTheSetUnsaved) {
  struct Case {
    int control;
    int (*callback)(int, int, int, void *, int, int);
    const char *field;
  };
  HoldSet();
  // Controls 11, 17 and 18 each get the same text, and each commit must copy it into its header
  // buffer and mark the set unsaved.
  const Case cases[] = {{11, HandleEditorField, Files().editor},
                        {17, HandleSerialField, Files().serial},
                        {18, HandleDateField, Files().date}};
  for (const Case &c : cases) {
    // Cleared for every case, so each callback must set it again on its own.
    Win().needtosave = 0;
    ui::SetCtrlVal(Win().adjustor_handleG, c.control, "2031-12-24");
    c.callback(Win().adjustor_handleG, c.control, ui::EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_STREQ(c.field, "2031-12-24");
    EXPECT_EQ(Win().needtosave.load(), 1);
  }
}

TEST_F(ParamTransfers, SavedSetLoadsBack) {
  HoldSet();
  Win().needtosave = 1;
  // bed.file is the path the bed's file dialog answers with; an empty one counts as cancelled.
  bed.file = (std::filesystem::current_path() / "set.xml").string();
  // A successful save clears needtosave.
  Press(HandlePCToDiskButton);
  EXPECT_TRUE(std::filesystem::exists("set.xml"));
  EXPECT_EQ(Win().needtosave.load(), 0);

  // A different set is held; loading the file brings the saved one back.
  ClearParaList();
  // A different one-entry set replaces the saved one, so the load must be seen bringing back both
  // saved entries.
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x0AB, "5")));
  Win().new_pc_data = 1;
  HandleVisibilityADJ();
  Press(HandleDiskToPCButton);
  ASSERT_EQ(GetCurrentParaCount(), 2);
  EXPECT_EQ(TableRows(), 2);
  // Id 0x001 and the editor "Ed" can only come from set.xml, not from the replacement set.
  EXPECT_EQ(Lists().appListG.begin()->entry.id, 0x001);
  EXPECT_EQ(Win().pcok.load(), 1);
  EXPECT_EQ(Win().needtosave.load(), 0);
  EXPECT_STREQ(Files().editor, "Ed");
}

TEST_F(ParamTransfers, CancelledDialogsChangeNothing) {
  HoldSet();
  Win().needtosave = 1;
  // An empty name makes the bed's file dialog count as cancelled.
  bed.file.clear();
  Press(HandlePCToDiskButton);
  EXPECT_EQ(Win().needtosave.load(), 1);
  Press(HandleDiskToPCButton); // "load without saving?" Yes, then the dialog is cancelled
  EXPECT_EQ(Win().needtosave.load(), 1);
  EXPECT_EQ(Win().pcok.load(), 1);
  EXPECT_EQ(TableRows(), 2);
}

TEST_F(ParamTransfers, FileThatDoesNotLoadDropsTheHeldSet) {
  HoldSet();
  // Truncated XML that cannot be parsed.
  std::ofstream("broken.xml") << "<parameterlist version=";
  bed.file = (std::filesystem::current_path() / "broken.xml").string();
  // The failed load clears pcok and needtosave and empties the table, so the held set is gone.
  Press(HandleDiskToPCButton);
  EXPECT_EQ(Win().pcok.load(), 0);
  EXPECT_EQ(Win().needtosave.load(), 0);
  EXPECT_EQ(TableRows(), 0);
}

TEST_F(ParamTransfers, FailedSaveShowsItsCode) {
  HoldSet();
  Win().needtosave = 1;
  // The folder does not exist, so writing the file fails.
  bed.file = (std::filesystem::current_path() / "missing-folder" / "set.xml").string();
  Press(HandlePCToDiskButton);
  ASSERT_FALSE(bed.Popups().empty());
  EXPECT_EQ(bed.Popups().back().rfind("File save failed!\n Error Nummer: ", 0), 0u) << bed.Popups().back();
  // Beside the number: the file and the system's reason.
  EXPECT_NE(bed.Popups().back().find(" " + bed.file + ": No such file or directory\n"), std::string::npos)
      << bed.Popups().back();
  // A failed save leaves the set unsaved.
  EXPECT_EQ(Win().needtosave.load(), 1);
}

TEST_F(ParamTransfers, ReportButtonWritesTheListAsItStands) {
  HoldSet();
  bed.file = (std::filesystem::current_path() / "report.txt").string();
  Press(HandleReportButton);
  const std::string text = FileText("report.txt");
  // The held editor and the first entry appear with CRLF line ends, which is why FileText reads in
  // binary mode.
  EXPECT_NE(text.find("  Editor:  Ed\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("P.001 =      11\r\n"), std::string::npos) << text;
}

} // namespace
