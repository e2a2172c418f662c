// The test main resets the process-wide state before each test from a list of its own: a reset that
// the program gains and the list lacks would let tests see each other's state again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/common/process_state.h"
#include "tests/common/test_support.h"

namespace sk::test {
namespace {

// Resets of a part of what a listed reset already puts back (or an operation of the program that is
// named so), each with the reset that covers it.
const std::set<std::string> kCoveredByAnother = {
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

TEST(ProcessState, EveryResetOfTheProgramRunsBeforeEachTest) {
  const auto declared = ResetsTheProgramDeclares();
  ASSERT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(SK_SOURCE_DIR) / "state" / "main_state.h"))
      << "no sources under " << SK_SOURCE_DIR;
  const auto listed = ProcessStateResetNames();
  const std::set<std::string> runs(listed.begin(), listed.end());
  EXPECT_EQ(runs.size(), listed.size()) << "a reset is listed twice";
  for (const auto &name : declared) {
    if (!kCoveredByAnother.contains(name)) {
      EXPECT_TRUE(runs.contains(name))
          << name << " is not run before each test: list it in tests/common/process_state.cpp";
    }
  }
  for (const auto &name : runs) {
    EXPECT_TRUE(declared.contains(name))
        << name << " is gone from the program: take it out of tests/common/process_state.cpp";
  }
  for (const auto &name : kCoveredByAnother) {
    EXPECT_TRUE(declared.contains(name)) << name << " is gone from the program: take it out of this test";
  }
}

} // namespace
} // namespace sk::test
