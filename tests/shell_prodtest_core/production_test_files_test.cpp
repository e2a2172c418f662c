// Result folders and files: names, the location probe, creation that never replaces, and appends that
// are never left half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/production_test_files.h"
#include "tests/common/test_support.h"

namespace fs = std::filesystem;

namespace {

// std::tm counts years from 1900 and months from 0, so At(2024, 3, 7, ...) stores tm_year 124 and
// tm_mon 2. Every other field stays zero.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

// Counts only the direct entries of the folder, without descending into subfolders.
size_t EntriesIn(const fs::path &folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Date and time are zero-padded, so 09:05:01 becomes 090501. 4000000000 exceeds the signed 32-bit
// range, so it must be printed as unsigned.
TEST(ProdTestFiles, NamesCarryTheSerialNumberDateAndTime) {
  EXPECT_EQ(ResultFolderPath("results", 123456), "results/123456_testresults");
  EXPECT_EQ(ResultFileName(123456, At(2024, 3, 7, 9, 5, 1)), "123456_20240307_090501_logfile.txt");
  // Serial numbers above 2^31 stay positive.
  EXPECT_EQ(ResultFileName(4000000000u, At(2024, 12, 31, 23, 59, 59)),
            "4000000000_20241231_235959_logfile.txt");
}

// An error of 0 means success. Afterwards "results" again holds only "test", so anything the probe
// made is gone, and the earlier result file is unchanged.
TEST(ProdTestFiles, LocationProbeLeavesNothingBehindAndTouchesNothingThere) {
  fs::create_directories("results/test");
  sk::test::WriteFileBytes("results/test/logfile.txt", "an earlier result");
  const ProdTestFileStatus status = CheckLogfileLocation("results");
  EXPECT_EQ(status.error, 0);
  EXPECT_FALSE(status.accessDenied);
  EXPECT_EQ(EntriesIn("results"), 1u);
  EXPECT_EQ(sk::test::ReadFileBytes("results/test/logfile.txt"), "an earlier result");
}

// Errors are negative errno values. A missing location is not created, so it gives -ENOENT. A
// plain file used as the location gives -ENOTDIR.
TEST(ProdTestFiles, LocationProbeFailsWhereNoFolderCanBeMade) {
  sk::test::WriteFileBytes("plain-file", "x");
  struct Case {
    const char *location;
    int error;
  };
  for (const Case c : {Case{"missing", -ENOENT}, Case{"plain-file", -ENOTDIR}}) {
    const ProdTestFileStatus status = CheckLogfileLocation(c.location);
    EXPECT_EQ(status.error, c.error) << c.location;
    EXPECT_FALSE(status.accessDenied) << c.location;
  }
}

// Permission bits do not stop the superuser, so the test is skipped when run as root. The folder
// has no write bit, so both the probe and file creation report accessDenied. Write access is given
// back at the end, and the EXPECTs before it do not stop the test early.
TEST(ProdTestFiles, ReadOnlyLocationIsAccessDenied) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "the superuser may write anywhere";
  }
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  const ProdTestFileStatus status = CheckLogfileLocation("locked");
  EXPECT_NE(status.error, 0);
  EXPECT_TRUE(status.accessDenied);
  std::string path;
  const ProdTestFileStatus created = CreateTestResultFile("locked", 7, At(2024, 1, 1, 0, 0, 0), path);
  EXPECT_TRUE(created.accessDenied);
  EXPECT_NE(created.error, 0);
  fs::permissions("locked", fs::perms::owner_all);
}

// Creation makes the serial folder under the location and an empty file, and returns its path
// through the last argument. A second call with the same moment gives -EEXIST, leaves that
// argument empty and keeps the first run's content.
TEST(ProdTestFiles, ResultFileIsMadeEmptyAndNeverReplacesAnEarlierOne) {
  fs::create_directory("results");
  const std::tm when = At(2024, 3, 7, 9, 5, 1);
  std::string path;
  ProdTestFileStatus status = CreateTestResultFile("results", 123456, when, path);
  ASSERT_EQ(status.error, 0);
  EXPECT_EQ(path, "results/123456_testresults/123456_20240307_090501_logfile.txt");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  sk::test::WriteFileBytes(path, "\nthe first run");
  std::string second;
  status = CreateTestResultFile("results", 123456, when, second);
  EXPECT_EQ(status.error, -EEXIST);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(sk::test::ReadFileBytes(path), "\nthe first run");
}

// Each line is written after a newline, not before one. An empty line adds a lone "\n", and
// newlines inside a line are kept. So "", "Zorvik…", "" and "\n\nTest passed" yield "\nZorvik…"
// then "\n" then "\n\n\nTest passed". The count of "." relies on each test starting in an empty
// working directory, as the zero count below also does.
TEST(ProdTestFiles, AppendedLinesEachFollowANewline) {
  sk::test::WriteFileBytes("run.txt", "");
  ASSERT_EQ(AppendLinesToResultFile("run.txt", {"Zorvik Production Test Logfile", "", "\n\nTest passed"}), 0);
  EXPECT_EQ(sk::test::ReadFileBytes("run.txt"), "\nZorvik Production Test Logfile\n\n\n\nTest passed");
  ASSERT_EQ(AppendLinesToResultFile("run.txt", {"more"}), 0);
  EXPECT_EQ(sk::test::ReadFileBytes("run.txt"), "\nZorvik Production Test Logfile\n\n\n\nTest passed\nmore");
  EXPECT_EQ(EntriesIn("."), 1u) << "no temporary file is left";
}

// Appending never creates the file: a missing file gives -ENOENT, and the directory stays empty.
TEST(ProdTestFiles, AppendToAFileThatVanishedFailsAndMakesNothing) {
  EXPECT_EQ(AppendLinesToResultFile("gone.txt", {"line"}), -ENOENT);
  EXPECT_FALSE(fs::exists("gone.txt"));
  EXPECT_EQ(EntriesIn("."), 0u);
}

} // namespace
