#include "protocol/replacing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "protocol/text_file_writer.h"
#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

mode_t ModeOf(const char *path) {
  struct stat st {};
  ::stat(path, &st);
  return st.st_mode & 07777;
}

int FilesIn(const std::filesystem::path &folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplacingFile, TargetChangesOnlyOnCommit) {
  std::filesystem::create_directory("rf1");
  WriteFileBytes("rf1/t.txt", "old");
  {
    ReplacingFile file;
    ASSERT_EQ(file.Open("rf1/t.txt"), 0);
    ASSERT_EQ(file.Write("new"), 0);
    EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "old");
    EXPECT_EQ(FilesIn("rf1"), 2); // the temporary file beside it
  }                               // dropped without commit
  EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "old");
  EXPECT_EQ(FilesIn("rf1"), 1);

  ReplacingFile file;
  ASSERT_EQ(file.Open("rf1/t.txt"), 0);
  ASSERT_EQ(file.Write("new"), 0);
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "new");
  EXPECT_EQ(FilesIn("rf1"), 1);
}

TEST(ReplacingFile, KeepsTheModeOfAnExistingFileAndGivesNewFilesTheUsualOne) {
  WriteFileBytes("mode.txt", "old");
  ::chmod("mode.txt", 0640);
  ASSERT_EQ(WriteWholeFile("mode.txt", "new"), 0);
  EXPECT_EQ(ModeOf("mode.txt"), 0640u);

  const mode_t mask = ::umask(022);
  std::filesystem::remove("fresh.txt");
  ASSERT_EQ(WriteWholeFile("fresh.txt", "x"), 0);
  ::umask(mask);
  EXPECT_EQ(ModeOf("fresh.txt"), 0644u); // not the 0600 of a temporary file
}

TEST(ReplacingFile, WritesThroughASymbolicLink) {
  WriteFileBytes("real.txt", "old");
  std::filesystem::remove("link.txt");
  std::filesystem::create_symlink("real.txt", "link.txt");
  ASSERT_EQ(WriteWholeFile("link.txt", "new"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(ReadFileBytes("real.txt"), "new");
}

TEST(ReplacingFile, FailuresAreErrorValues) {
  ReplacingFile file;
  EXPECT_EQ(file.Open(""), -ENOENT);
  EXPECT_EQ(file.Write("x"), -EBADF);
  EXPECT_EQ(file.Commit(), -EBADF);
  EXPECT_EQ(file.Open("missing-folder/x"), -ENOENT);
  // A folder is never replaced, and nothing is left behind.
  std::filesystem::create_directories("rf2/sub");
  EXPECT_EQ(file.Open("rf2/sub"), -EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory("rf2/sub"));
  EXPECT_EQ(FilesIn("rf2"), 1);
  // A rename that fails at the end leaves no temporary file either.
  std::filesystem::create_directory("rf3");
  ASSERT_EQ(file.Open("rf3/t"), 0);
  ASSERT_EQ(file.Write("x"), 0);
  std::filesystem::create_directories("rf3/t/inside");
  EXPECT_LT(file.Commit(), 0);
  EXPECT_EQ(FilesIn("rf3"), 1);
}

TEST(ReplacingFile, ReadWholeFile) {
  WriteFileBytes("whole.bin", std::string("a\0b", 3));
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("whole.bin", bytes), 0);
  EXPECT_EQ(bytes, std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile("nothing.bin", bytes), -ENOENT);
  EXPECT_TRUE(bytes.empty());
}

} // namespace
