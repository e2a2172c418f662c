// Every test process runs in a fresh temporary folder: settings files (Config.xml, KVB_LOG.ini,
// KVB_PORTS.ini) live in the current directory or the user's folders, so tests must not see each
// other's files nor the home's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/common/test_support.h"

namespace {
std::filesystem::path gTestFolder;
}

namespace sk::test {
const std::filesystem::path &TestFolder() {
  return gTestFolder;
}
} // namespace sk::test

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  std::string pattern = (std::filesystem::temp_directory_path() / "sk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  gTestFolder = pattern;
  const auto origin = std::filesystem::current_path();
  std::filesystem::current_path(gTestFolder);
  // The user's settings and state folders are the test's too, so no test reads or writes the home's.
  setenv("XDG_CONFIG_HOME", (gTestFolder / "xdg-config").c_str(), 1);
  setenv("XDG_STATE_HOME", (gTestFolder / "xdg-state").c_str(), 1);

  const int result = RUN_ALL_TESTS();

  std::filesystem::current_path(origin);
  if (std::getenv("SK_KEEP_TEST_FOLDER") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(gTestFolder, ignored);
  }
  return result;
}
