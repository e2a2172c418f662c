#include "logconv/core/temp_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "platform/files/locked_temporary.h"
#include "tests/common/test_support.h"

namespace sk::logconv {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFile, PrivateReplacedAndAlwaysRemoved) {
  const fs::path tmp = fs::current_path() / "temp-files";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string first, second;
  {
    TemporaryFile file;
    EXPECT_TRUE(file.Path().empty());
    ASSERT_EQ(file.Create("sk-index-"), 0);
    first = file.Path();
    EXPECT_EQ(fs::path(first).parent_path(), tmp);
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    sk::test::WriteFileBytes(first, "lines");
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(sk::test::ReadFileBytes(first), "");

    ASSERT_EQ(file.Create("sk-index-"), 0); // a new selection: a fresh file, the old one gone
    second = file.Path();
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));

    file.Remove(); // a cancelled selection: no index
    EXPECT_TRUE(file.Path().empty());
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(file.Truncate());

    ASSERT_EQ(file.Create("sk-index-"), 0);
    second = file.Path();
  }
  EXPECT_FALSE(fs::exists(second)) << "removed when the owner goes";
  EXPECT_TRUE(fs::is_empty(tmp));

  unsetenv("TMPDIR");
}

// A killed run leaves its temporaries marked; the next one made with that prefix sweeps them, and
// never a file that only looks like one, nor one that another run holds.
TEST(TemporaryFile, LeftoversOfAKilledRunGoWithTheNext) {
  const fs::path tmp = fs::current_path() / "leftovers";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string leftover;
  {
    sk::files::LockedTemporary killed; // what kill -9 leaves: the file, its mark, no lock
    ASSERT_EQ(killed.Create(tmp.string(), "sk-conversion-"), 0);
    leftover = killed.Path();
    killed.Release();
  }
  TemporaryFile held;
  ASSERT_EQ(held.Create("sk-conversion-"), 0);
  const std::string lookAlike = (tmp / "sk-conversion-AbCdEfGhIjKlMnOp.tmp").string();
  sk::test::WriteFileBytes(lookAlike, "a user's file");
  const std::string otherPrefix = (tmp / "sk-index-AbCdEfGhIjKlMnOp.tmp").string();
  sk::test::WriteFileBytes(otherPrefix, "another user's file");

  TemporaryFile next;
  ASSERT_EQ(next.Create("sk-conversion-"), 0);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(lookAlike));
  EXPECT_TRUE(fs::exists(otherPrefix));
  EXPECT_TRUE(fs::exists(held.Path())) << "a live run's file stays";
  EXPECT_TRUE(fs::exists(next.Path()));
  unsetenv("TMPDIR");
}

} // namespace
} // namespace sk::logconv
