/*
 * Tests the plain-text parameter report. MakeLog builds a header from the header fields, then one
 * line per listed parameter, into a buffer of kReportBufferSize bytes. ReportText gives that text.
 * WriteTXTLog writes it to a file, to standard output for "-", or through a save dialog in window
 * mode, and PrintParameterlist hands it to a registered ReportPrinter. The fixture fills the
 * header fields, clears the list and installs FakeFileView, so dialogs and messages are recorded
 * rather than shown. 0 means success and 1 means nothing to report or a cancelled dialog; the
 * other failure results are pinned case by case.
 */
#include "protocol/text_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protocol/file_names.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/text_file_writer.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"
#include "tests/protocol_files/fake_views.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// The header expected from the fields set in SetUp. Every report here is this text followed by the
// parameter lines.
const std::string kHeader = "*** Door-Manufacturer ********************************\n"
                            "  Editor:  Ed\n"
                            "  Serial:  123\n"
                            "  Date:    14.12.2026\n"
                            "******************************************************\n"
                            "\n\n"
                            "*** Controller-Software ******************************\n"
                            "  Version: V1.0\n"
                            "******************************************************\n"
                            "\n";

class TextReport : public ::testing::Test {
protected:
  void SetUp() override {
    Main().gui = 0;
    ClearParaList();
    SetHeaderText(Files().info_version_pc, "V1.0");
    SetHeaderText(Files().editor, "Ed");
    SetHeaderText(Files().serial, "123");
    SetHeaderText(Files().date, "14.12.2026");
    SetFileView(&view);
  }
  void TearDown() override { SetFileView(nullptr); }
  static void Add(int32_t id, const char *value) { ASSERT_TRUE(AppendParaToList(MakeParaEntry(id, value))); }
  // Fills the list with n lines of exactly the reserved width.
  static void FillNormalLines(int n) {
    ClearParaList();
    for (int i = 0; i < n; ++i)
      Add(i % 0x1000, "1234567");
  }
  FakeFileView view;
};

TEST_F(TextReport, GoldenText) {
  Add(0x0983, "10");
  Add(0xA001, "5");
  Add(0x0027, "");
  Add(0x4010, "12345678901");
  Add(0x0001, "1234567");
  ASSERT_EQ(MakeLog(), 0);
  // Values are right-aligned to seven characters, and longer ones such as 12345678901 are printed
  // in full. Ids print in lowercase hex with at least three digits.
  EXPECT_EQ(ReportText(), kHeader + "P.983 =      10\n"
                                    "P.a001 =       5\n"
                                    "P.027 =        \n"
                                    "P.4010 = 12345678901\n"
                                    "P.001 = 1234567\n");
}

TEST_F(TextReport, FileHasSystemLineEnds) {
  Add(0x0983, "10");
  ASSERT_EQ(WriteTXTLog("report.txt"), 0);
  // The file gets the system's line ends while ReportText keeps \n. The name written is also
  // remembered in Files().filenametxt.
  EXPECT_EQ(ReadFileBytes("report.txt"), WithSystemLineEnds(kHeader + "P.983 =      10\n"));
  EXPECT_EQ(Files().filenametxt, "report.txt");
}

TEST_F(TextReport, NothingToReportKeepsTheOldFile) {
  WriteFileBytes("old.txt", "old report");
  Add(1, "1");
  // An empty version counts as nothing to report: WriteTXTLog returns 1 and the old file is kept.
  SetHeaderText(Files().info_version_pc, "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTXTLog("old.txt"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error while writing file!\n");
  EXPECT_EQ(ReadFileBytes("old.txt"), "old report");

  SetHeaderText(Files().info_version_pc, "V");
  // An empty parameter list is the other case of nothing to report.
  ClearParaList();
  ASSERT_EQ(MakeLog(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTXTLog("old.txt"), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFileBytes("old.txt"), "old report");
}

TEST_F(TextReport, SizeBoundary) {
  Add(0, "1234567");
  ASSERT_EQ(MakeLog(), 0);
  // One line of the reserved width was added, so subtracting it leaves the header's length.
  const std::size_t header = ReportText().size() - kReportLineReserve;
  // One byte of the buffer is left out, so (size - 1 - header) / reserve lines fit. For example, a
  // size of 1000, a header of 200 and a reserve of 16 give 799 / 16 = 49 lines.
  const int fitting = static_cast<int>((kReportBufferSize - 1 - header) / kReportLineReserve);

  FillNormalLines(fitting);
  EXPECT_EQ(MakeLog(), 0);
  EXPECT_LT(ReportText().size(), kReportBufferSize);

  // One line more than fits makes MakeLog fail with -1, and WriteTXTLog then keeps the old file.
  FillNormalLines(fitting + 1);
  WriteFileBytes("big.txt", "old");
  EXPECT_EQ(MakeLog(), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTXTLog("big.txt"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error while writing file!\n");
  EXPECT_EQ(ReadFileBytes("big.txt"), "old");
}

TEST_F(TextReport, LongLinesNearTheEndNeverOverrunTheBuffer) {
  // An editor name that leaves less room at the end than a long line needs, though more than the
  // reserve: the line's own length must then end the report.
  Add(0, "1234567");
  std::string name;
  std::size_t header = 0;
  // The editor name grows one character at a time until the room after the header is an exact
  // multiple of the reserve, leaving no slack once the normal lines fill it.
  do {
    name += "e";
    SetHeaderText(Files().editor, name.c_str());
    ASSERT_EQ(MakeLog(), 0);
    header = ReportText().size() - kReportLineReserve;
  } while ((kReportBufferSize - 1 - header) % kReportLineReserve != 0);
  const int fitting = static_cast<int>((kReportBufferSize - 1 - header) / kReportLineReserve);
  // From three lines short up to exactly full, the long line gets less room each time. Either it
  // fits and ends the report, or MakeLog fails, but the text never reaches the buffer size.
  for (int normal = fitting - 3; normal <= fitting; ++normal) {
    FillNormalLines(normal);
    Add(0xA123, "12345678901"); // 21 characters with its line end
    const int32_t result = MakeLog();
    EXPECT_LT(ReportText().size(), kReportBufferSize) << normal;
    if (result == 0) {
      EXPECT_EQ(ReportText().substr(ReportText().size() - 21), "P.a123 = 12345678901\n");
    }
  }
}

TEST_F(TextReport, DashWritesToStandardOutput) {
  Add(0x0983, "10");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(WriteTXTLog("-"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), WithSystemLineEnds(kHeader + "P.983 =      10\n"));
  // "-" is never taken as a file name.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(TextReport, WriteFailures) {
  Add(1, "1");
  std::filesystem::create_directory("rdir");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTXTLog("rdir"), 1);
  // A folder as the target gives 1, with the system's error text after the name.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error while writing file!\n rdir: Is a directory\n");
  if (std::filesystem::exists("/dev/full")) {
    ::testing::internal::CaptureStderr();
    // Every write to /dev/full fails with ENOSPC, and that error comes back negated.
    EXPECT_EQ(WriteTXTLog("/dev/full"), -ENOSPC);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error while writing file!\n /dev/full: No space left on device\n");
  }
}

TEST_F(TextReport, DialogInWindowMode) {
  Main().gui = 1;
  Add(1, "1");
  view.dialogAnswer.reset();
  // With no answer the dialog counts as cancelled, so WriteTXTLog returns 1 and shows no message.
  EXPECT_EQ(WriteTXTLog(), 1);
  EXPECT_TRUE(view.messages.empty()); // cancelling is no error
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].typeList, "*.txt");
  EXPECT_EQ(view.dialogs[0].title, "Select File");
  EXPECT_EQ(view.dialogs[0].defaultName, "*.txt");
  EXPECT_TRUE(view.dialogs[0].save);
  EXPECT_TRUE(view.dialogs[0].restrictExtension);

  view.dialogAnswer = "";
  // Choosing an empty name gives SelectTXTFile 2 and WriteTXTLog 1.
  EXPECT_EQ(SelectTXTFile(), 2);
  EXPECT_EQ(WriteTXTLog(), 1);

  std::filesystem::create_directory("out");
  view.dialogAnswer = (sk::test::TestFolder() / "out" / "door.txt").string();
  // The chosen path is written, then split into the remembered folder and default name.
  ASSERT_EQ(WriteTXTLog(), 0);
  EXPECT_TRUE(std::filesystem::exists("out/door.txt"));
  EXPECT_EQ(Files().defaultnametxt, "door.txt");
  EXPECT_EQ(Files().directory, (sk::test::TestFolder() / "out").string());

  SetHeaderText(Files().info_version_pc, "");
  EXPECT_EQ(WriteTXTLog(), 1);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Error while writing file!\n"}));
}

// Records each text it is asked to print and returns result, so tests can make printing succeed or
// fail.
class FakePrinter : public ReportPrinter {
public:
  std::vector<std::string> printed;
  int32_t result = 0;
  int32_t PrintText(const std::string &text) override {
    printed.push_back(text);
    return result;
  }
};

TEST_F(TextReport, PrintsTheReportText) {
  Main().gui = 1;
  FakePrinter printer;
  Add(0x0983, "10");
  EXPECT_EQ(PrintParameterlist(), 1); // no printer registered
  SetReportPrinter(&printer);
  ASSERT_EQ(PrintParameterlist(), 0);
  EXPECT_EQ(printer.printed, (std::vector<std::string>{kHeader + "P.983 =      10\n"}));

  // A failing printer and an empty report each give 1 and the message. The empty report never
  // reaches the printer, so printed stays at 2. With the call made before a printer was
  // registered, that makes three messages.
  printer.result = -1;
  EXPECT_EQ(PrintParameterlist(), 1);
  SetHeaderText(Files().info_version_pc, "");
  EXPECT_EQ(PrintParameterlist(), 1);
  EXPECT_EQ(printer.printed.size(), 2u); // nothing to report: the printer is not asked
  EXPECT_EQ(view.messages, std::vector<std::string>(3, "Error while printing!\n"));
  // Unregistering keeps the pointer to this local printer from outliving the test.
  SetReportPrinter(nullptr);
}

} // namespace
