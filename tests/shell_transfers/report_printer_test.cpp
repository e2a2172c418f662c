// The report's printout through Qt's print support, into a PDF file in place of the default printer.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/text_report.h"
#include "shell/gui/report_printer.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"

namespace {

using testbed::WindowTestBed;

// Returns the first n bytes, or fewer if the file is shorter: the buffer is cut to what read
// actually got, so a missing file gives an empty string.
std::string Head(const std::string &path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string text(n, '\0');
  in.read(text.data(), static_cast<std::streamsize>(n));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

class ReportPrinting : public ::testing::Test {
protected:
  // A QApplication is made for the suite only if none exists; argc and argv are static because
  // QApplication needs them to stay valid while it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_shell_transfers";
    static char *argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
      sApplication = std::make_unique<QApplication>(argc, argv);
    }
  }
  // Qt must be gone before the program's statics are torn down.
  static void TearDownTestSuite() { sApplication.reset(); }
  // Any earlier report.pdf is removed so the existence checks see only this test's output; the
  // printer is then installed for the print button.
  void SetUp() override {
    std::filesystem::remove("report.pdf");
    SetReportPrinter(&printer);
  }
  // Uninstalled so the printer member is no longer reachable once the fixture is gone.
  void TearDown() override { SetReportPrinter(nullptr); }

  void HoldReport() {
    ClearParaList();
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x983, "10")));
    SetHeaderText(Files().info_version_pc, "KD9M V3.12");
  }
  // Commit event on control 9 of the adjustor panel.
  void PressPrint() { HandlePrintButton(Win().adjustor_handleG, 9, ui::EVENT_COMMIT, nullptr, 0, 0); }

  static std::unique_ptr<QApplication> sApplication;
  sim::SimController controller;
  WindowTestBed bed{&controller};
  // Prints into report.pdf in the working directory.
  QtReportPrinter printer{(std::filesystem::current_path() / "report.pdf").string()};
};
std::unique_ptr<QApplication> ReportPrinting::sApplication;

TEST_F(ReportPrinting, PrintButtonAsksAndPrintsTheReport) {
  HoldReport();
  PressPrint();
  EXPECT_EQ(bed.Popups(), std::vector<std::string>{"Print data to standard-printer?"});
  ASSERT_TRUE(std::filesystem::exists("report.pdf"));
  // Every PDF file begins with "%PDF-".
  EXPECT_EQ(Head("report.pdf", 5), "%PDF-");
  EXPECT_GT(std::filesystem::file_size("report.pdf"), 500u);
}

TEST_F(ReportPrinting, NoMeansNoPrintout) {
  HoldReport();
  bed.confirm = false;
  PressPrint();
  EXPECT_FALSE(std::filesystem::exists("report.pdf"));
}

TEST_F(ReportPrinting, NothingToReportIsAPrintingError) {
  ClearParaList();
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x983, "10")));
  // An empty version text leaves nothing to print, which shows as a printing error after the
  // question.
  SetHeaderText(Files().info_version_pc, "");
  PressPrint();
  EXPECT_EQ(bed.Popups(),
            (std::vector<std::string>{"Print data to standard-printer?", "Error while printing!\n"}));
  EXPECT_FALSE(std::filesystem::exists("report.pdf"));
}

TEST_F(ReportPrinting, UnwritableOutputIsReportedAsFailure) {
  QtReportPrinter nowhere((std::filesystem::current_path() / "missing-folder" / "report.pdf").string());
  // PrintText returns 1 when the output file cannot be written.
  EXPECT_EQ(nowhere.PrintText("P.983 =      10\n"), 1);
}

} // namespace
