// The test main makes each test's state fresh from the program's run objects, and resets nothing: a
// reset of process-wide state that the program gains would have to be called by tests again.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/common/test_support.h"

namespace sk::test {
namespace {

// Operations of the program that are named so; none of them is a test's reset.
const std::set<std::string> kOperations = {
    "ResetEvents",                   // each request's own step; a fresh link's events start unsignalled
    "ResetParaLogicChannel",         // empties the logic channels of the current time switch
    "ResetParaTimeSwitchActivation", // empties its activation
};

// Every `void Reset...();` that a header of the program declares at namespace level.
std::set<std::string> ResetsTheProgramDeclares() {
  namespace fs = std::filesystem;
  const std::regex declaration(R"(^void (Reset\w*)\(\);)", std::regex::multiline);
  std::set<std::string> names;
  for (const char *layer : {"bus", "platform", "protocol", "state", "timeswitch", "shell", "logconv"}) {
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(SK_SOURCE_DIR) / layer)) {
      if (entry.path().extension() != ".h") {
        continue;
      }
      const std::string text = ReadFileBytes(entry.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
           it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
      }
    }
  }
  return names;
}

TEST(ProcessState, TheProgramDeclaresNoResetOfItsState) {
  ASSERT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(SK_SOURCE_DIR) / "state" / "main_state.h"))
      << "no sources under " << SK_SOURCE_DIR;
  for (const auto &name : ResetsTheProgramDeclares()) {
    EXPECT_TRUE(kOperations.contains(name))
        << name << ": keep that state in a run object that the test main makes fresh for each test";
  }
}

} // namespace
} // namespace sk::test
