/*
 * Gives each conversion test its own folder, named after the test, holding a controller folder of
 * scrambled logs, a temporary folder that becomes the process's TMPDIR, an output folder, and a
 * context and recording view that point at them. Log builds a log spec with a fixed header and
 * door-state names. ConversionTest adds logs and runs ConvertLog2Excel through Convert. It then
 * lists and loads the workbooks that were written. Convert builds the temporary index only when it
 * is missing, so a test that scans first and then removes a listed file keeps its own index.
 */
#pragma once
// A controller folder, a context and a recording view for conversion runs.
#include "logconv/core/conversion_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <cstdlib>
#include <filesystem>

#include "logconv/core/log_folder_scan.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_settings.h"
#include "tests/common/test_support.h"
#include "tests/logconv/log_fixture.h"
#include "tests/logconv/recording_view.h"
#include "tests/platform_workbook/xlsx_reader.h"

namespace sk::logconv::fixture {

namespace fs = std::filesystem;
using sk::test::Entry;
using sk::test::LogSpec;
using sk::test::Ms;
using sk::test::TimeStamp;

constexpr std::uint8_t kKey = 0xBD;

inline LogSpec Log(std::vector<std::string> entries, const std::string &parameterFile = {}) {
  LogSpec logSpec;
  logSpec.header = {{"Unit", "KVB-S"}, {"File", "log"}};
  if (!parameterFile.empty()) {
    logSpec.header.emplace_back("Parameter-File", parameterFile);
  }
  logSpec.doorstate = {"closed", "open"};
  logSpec.entries = std::move(entries);
  return logSpec;
}

class ConversionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The base folder sits under the current folder and is named after the running test, so the
    // files one test leaves never meet another's.
    base_ = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    tmp_ = base_ / "tmp";
    fs::create_directories(tmp_);
    // With TMPDIR pointed at tmp_, Convert can check that a run leaves no temporary file behind;
    // TearDown unsets it again.
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The run's settings key is set to the same value the fixture scrambles its files with, so the
    // logs it adds are read with the key they were written with.
    Settings().ubEncKeyG = kKey;
    fixture_.emplace(base_ / "00012345", kKey);
    context_.logDir = fixture_->Controller().string();
    context_.serialNumber = 12345;
    context_.tmpIndexPath = (base_ / "index.tmp").string();
    out_ = base_ / "out";
    fs::create_directories(out_);
    // The default save answer is out_/report.xls; the worker tests show that this becomes the
    // output folder out_/report.
    view_.saveAnswer = {SaveAnswer::Chosen, (out_ / "report.xls").string()};
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // LOG logs carry an old file time by default, so that start-up logs made later sort after them.
  fs::path AddLog(const std::string &sub, std::uint32_t folder, const std::string &name,
                  const LogSpec &logSpec, std::time_t modified = sk::test::LocalTime(2015, 5, 10, 12, 0, 0)) {
    return fixture_->AddScrambled(fixture_->LogFolder(sub, folder), name, sk::test::PlainLog(logSpec),
                                  modified);
  }

  // Resetting state and eventsRead before each run lets one test call Convert several times with
  // the same context. After each run it checks that no temporary file is left and that the last
  // phase label is "Phase 0 of 2".
  int Convert() {
    if (!fs::exists(context_.tmpIndexPath)) {
      EXPECT_TRUE(SearchIdxFiles(context_.logDir, context_.tmpIndexPath));
    }
    context_.state = CONV_READING;
    context_.eventsRead = 0;
    const int result = ConvertLog2Excel(context_, view_);
    EXPECT_TRUE(fs::is_empty(tmp_)) << "every temporary file is removed";
    EXPECT_EQ(view_.phases.back(), "Phase 0 of 2");
    return result;
  }

  // Gives a sorted list, and an empty one when out_/report was never made, so a cancelled run
  // compares equal to an empty vector.
  std::vector<std::string> Workbooks() const {
    std::vector<std::string> names;
    if (fs::exists(out_ / "report")) {
      for (const auto &entry : fs::directory_iterator(out_ / "report")) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // keepRows goes to the reader; the default UINT32_MAX keeps every row.
  sk::test::XlsxSheet Sheet(const std::string &name, std::uint32_t keepRows = UINT32_MAX) const {
    sk::test::XlsxSheet sheet;
    EXPECT_TRUE(sheet.Load((out_ / "report" / name).string(), keepRows)) << sheet.Error();
    return sheet;
  }

  fs::path base_, tmp_, out_;
  std::optional<sk::test::LogFolderFixture> fixture_;
  ConversionContext context_;
  sk::test::RecordingView view_;
};

} // namespace sk::logconv::fixture
