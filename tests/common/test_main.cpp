// Every test runs in a fresh temporary folder of its own: settings files (Config.xml, KVB_LOG.ini,
// KVB_PORTS.ini) live in the current directory or the user's folders, so tests must not see each
// other's files nor the home's. Each test also starts with the environment and the process-wide state
// of a fresh process, so it passes alone, in a whole run and in any order. A suite's shared set-up
// (SetUpTestSuite) runs in the process's folder, before its first test's reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

#include "tests/common/process_state.h"
#include "tests/common/test_support.h"

namespace {

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;

fs::path gProcessFolder;
fs::path gTestFolder;
Environment gFirstEnvironment;

Environment EnvironmentNow() {
  Environment variables;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) {
      variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  return variables;
}

// Only what differs is written: a thread a test left behind may still read the environment.
void RestoreEnvironment(const Environment &first) {
  const Environment now = EnvironmentNow();
  bool zoneChanged = false;
  for (const auto &[name, value] : now) {
    if (!first.contains(name)) {
      unsetenv(name.c_str());
      zoneChanged = zoneChanged || name == "TZ";
    }
  }
  for (const auto &[name, value] : first) {
    const auto it = now.find(name);
    if (it == now.end() || it->second != value) {
      setenv(name.c_str(), value.c_str(), 1);
      zoneChanged = zoneChanged || name == "TZ";
    }
  }
  if (zoneChanged) {
    tzset();
  }
}

bool KeepFolders() {
  return std::getenv("SK_KEEP_TEST_FOLDER") != nullptr;
}

// The user's settings and state folders are the test's too, so no test reads or writes the home's.
void EnterFolder(const fs::path &folder) {
  gTestFolder = folder;
  fs::current_path(folder);
  setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder / "xdg-state").c_str(), 1);
}

class FolderAndStatePerTest final : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo &test) override {
    std::string name = std::to_string(++mCount) + "-" + test.name();
    std::replace(name.begin(), name.end(), '/', '_'); // a parameterised test's name holds one
    const fs::path folder = gProcessFolder / name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    RestoreEnvironment(gFirstEnvironment);
    EnterFolder(folder);
    // Before the fixture is made: a test starts from the state of a fresh process, whatever ran before.
    sk::test::ResetProcessState();
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    const fs::path folder = gTestFolder;
    EnterFolder(gProcessFolder);
    if (!KeepFolders()) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }

private:
  unsigned mCount = 0;
};

} // namespace

namespace sk::test {
const std::filesystem::path &TestFolder() {
  return gTestFolder;
}
} // namespace sk::test

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  std::string pattern = (fs::temp_directory_path() / "sk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  gProcessFolder = pattern;
  const auto origin = fs::current_path();
  EnterFolder(gProcessFolder);
  gFirstEnvironment = EnvironmentNow();
  ::testing::UnitTest::GetInstance()->listeners().Append(new FolderAndStatePerTest);

  const int result = RUN_ALL_TESTS();

  fs::current_path(origin);
  if (!KeepFolders()) {
    std::error_code ignored;
    fs::remove_all(gProcessFolder, ignored);
  }
  return result;
}
