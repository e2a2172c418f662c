#include "logconv/core/temp_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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

} // namespace
} // namespace sk::logconv
