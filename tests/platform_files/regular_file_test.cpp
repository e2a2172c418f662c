/*
 * Checks that ReadRegularFile fills the string only from a regular file, reached directly or
 * through a symlink, and otherwise returns a negative errno or one of its own codes with the
 * string left empty. Further tests show that a FIFO is refused at once rather than waiting for a
 * writer, that the size bound lets a file of exactly that size through, and that ReadErrorText
 * turns each kind of code into readable text.
 */
#include "platform/files/regular_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace {

namespace fs = std::filesystem;
using sk::files::kFileTooLarge;
using sk::files::kNotRegularFile;
using sk::files::ReadErrorText;
using sk::files::ReadRegularFile;

TEST(ReadRegularFile, ReadsOnlyRegularFilesAndSaysWhyNot) {
  // The embedded NUL makes a 3-byte string, so the read must keep every byte and not stop at the
  // first zero.
  sk::test::WriteFileBytes("plain.txt", std::string("a\0b", 3));
  sk::test::WriteFileBytes("empty.txt", "");
  fs::create_directory("folder");
  // A link to a regular file is followed, while links to character devices must be refused by file
  // type; a dangling link is expected to report ENOENT just like a missing path.
  fs::create_symlink("plain.txt", "link-to-plain");
  fs::create_symlink("/dev/zero", "zero");
  fs::create_symlink("/dev/null", "null");
  fs::create_symlink("nowhere", "dangling");
  struct Case {
    const char *path;
    int result;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain.txt", 0, std::string("a\0b", 3)},
      {"empty.txt", 0, ""},
      {"link-to-plain", 0, std::string("a\0b", 3)},
      {"missing", -ENOENT, ""},
      {"dangling", -ENOENT, ""},
      {"folder", -EISDIR, ""},
      {"zero", kNotRegularFile, ""}, // would never end
      {"null", kNotRegularFile, ""},
  };
  for (const Case &c : cases) {
    // Seeded with "stale" so each case proves the output is replaced rather than appended to, and
    // emptied whenever the read fails.
    std::string bytes = "stale";
    EXPECT_EQ(ReadRegularFile(c.path, bytes), c.result) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
}

TEST(ReadRegularFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  sk::test::FifoFeeder fifo("fifo", "what a blocking reader would get");
  ASSERT_TRUE(fifo.Made());
  std::string bytes;
  EXPECT_EQ(ReadRegularFile("fifo", bytes), kNotRegularFile);
  EXPECT_EQ(bytes, "");
}

TEST(ReadRegularFile, AFileAboveTheBoundIsRefused) {
  sk::test::WriteFileBytes("big.txt", std::string(1000, 'x'));
  std::string bytes;
  // The bound is inclusive: 1000 bytes are refused at 999 and accepted at 1000.
  EXPECT_EQ(ReadRegularFile("big.txt", bytes, 999), kFileTooLarge);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadRegularFile("big.txt", bytes, 1000), 0);
  EXPECT_EQ(bytes.size(), 1000u);
}

TEST(ReadRegularFile, ReasonTexts) {
  EXPECT_EQ(ReadErrorText(kNotRegularFile), "not a regular file");
  EXPECT_EQ(ReadErrorText(kFileTooLarge), "file too large");
  // A negative errno goes through unchanged to the system's own error text.
  EXPECT_EQ(ReadErrorText(-ENOENT), "No such file or directory");
}

} // namespace
