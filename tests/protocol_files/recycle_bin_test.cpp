/*
 * Checks RecycleFile, which moves a file into the trash folder under $XDG_DATA_HOME and records
 * its origin in a matching .trashinfo file. For each test the fixture points XDG_DATA_HOME at a
 * fresh data-home folder inside the test folder, so the bin starts empty. The tests check the
 * moved bytes, the percent-encoded origin path, the numbered names given to clashing files, and
 * the result of 0 when nothing can be moved.
 */
#include "protocol/recycle_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

class RecycleBin : public ::testing::Test {
protected:
  void SetUp() override {
    // Relative paths resolve against the current folder, which these tests take to be
    // sk::test::TestFolder(). Removing the folder first clears any bin left by an earlier test.
    std::filesystem::remove_all("data-home");
    std::filesystem::create_directory("data-home");
    setenv("XDG_DATA_HOME", (sk::test::TestFolder() / "data-home").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  const std::filesystem::path trash = sk::test::TestFolder() / "data-home" / "Trash";
};

TEST_F(RecycleBin, MovesTheFileWithItsOrigin) {
  WriteFileBytes("old set & co.xml", "content");
  ASSERT_EQ(RecycleFile("old set & co.xml"), 1);
  EXPECT_FALSE(std::filesystem::exists("old set & co.xml"));
  EXPECT_EQ(ReadFileBytes(trash / "files" / "old set & co.xml"), "content");
  const std::string info = ReadFileBytes(trash / "info" / "old set & co.xml.trashinfo");
  const std::string origin = sk::test::TestFolder().string() + "/old%20set%20%26%20co.xml";
  // rfind(..., 0) is 0 only when info starts with that text, so the header and Path line are
  // pinned while the DeletionDate value stays free.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + origin + "\nDeletionDate=", 0), 0u) << info;
}

TEST_F(RecycleBin, EqualNamesGetNamesOfTheirOwn) {
  WriteFileBytes("same.txt", "1");
  ASSERT_EQ(RecycleFile("same.txt"), 1);
  WriteFileBytes("same.txt", "2");
  ASSERT_EQ(RecycleFile("same.txt"), 1);
  EXPECT_EQ(ReadFileBytes(trash / "files" / "same.txt"), "1");
  // The second file of the same name gets the suffix .2, and the first keeps its plain name.
  EXPECT_EQ(ReadFileBytes(trash / "files" / "same.txt.2"), "2");
  // A file in the bin without its information still holds its name.
  WriteFileBytes(trash / "files" / "same.txt.3", "stray");
  WriteFileBytes("same.txt", "3");
  ASSERT_EQ(RecycleFile("same.txt"), 1);
  EXPECT_EQ(ReadFileBytes(trash / "files" / "same.txt.3"), "stray");
  // Suffix .3 is taken by the stray file, so the next free one, .4, is used.
  EXPECT_EQ(ReadFileBytes(trash / "files" / "same.txt.4"), "3");
}

TEST_F(RecycleBin, MissingFileOrNoBinChangesNothing) {
  EXPECT_EQ(RecycleFile("not-there.txt"), 0);
  EXPECT_EQ(RecycleFile(""), 0);
  WriteFileBytes("stays.txt", "x");
  WriteFileBytes("data-home/Trash", "a file where the bin should be");
  EXPECT_EQ(RecycleFile("stays.txt"), 0);
  EXPECT_EQ(ReadFileBytes("stays.txt"), "x");
}

} // namespace
