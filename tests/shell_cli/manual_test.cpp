/*
 * Checks ManualText: with 1 it gives the whole manual page, with any other value only the
 * synopsis. The page must equal a golden file once trailing spaces are stripped, must contain the
 * synopsis, and must pad every line to a fixed width.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/core/manual.h"
#include "tests/common/test_support.h"

namespace {

// getline drops each newline; a last line without one is still kept.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Strips the spaces that pad each line and ends every line with a newline. A line of only spaces
// becomes empty: find_last_not_of gives npos, and npos plus 1 wraps to 0.
std::string WithoutFilling(const std::string &page) {
  std::string out;
  for (std::string line : SplitLines(page)) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

TEST(Manual, WholePageMatchesTheGoldenText) {
  // An empty golden text stops the test here, before any comparison.
  const std::string golden = sk::test::ReadFileBytes(SK_SOURCE_DIR "/tests/shell_cli/manual_page.golden");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(WithoutFilling(ManualText(1)), golden);
}

TEST(Manual, SynopsisAloneIsTheTwoInvocationForms) {
  const std::string synopsis = ManualText(0);
  const auto lines = SplitLines(synopsis);
  // The synopsis is 34 lines, from the window form's heading to the closing brace.
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(WithoutFilling(lines.front()), "    Adjustor invoked as GUI tool:\n");
  EXPECT_EQ(WithoutFilling(lines.back()), "                      }\n");
  // The same lines stand in the whole page, right after the quick syntax guide.
  const std::string page = ManualText(1);
  EXPECT_NE(page.find(synopsis), std::string::npos);
  EXPECT_EQ(ManualText(-1), synopsis) << "any value but 1 prints only the synopsis";
}

TEST(Manual, EveryLineIsEightyBytesOrSeventyEightWithADoubleQuote) {
  const std::string page = ManualText(1);
  ASSERT_EQ(page.back(), '\n');
  int quoted = 0;
  std::size_t start = 0;
  // Each line is cut with its newline, so 80 means 79 characters plus '\n'. The earlier check on
  // the final newline keeps find from giving npos here.
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    const std::string line = page.substr(start, end + 1 - start);
    if (line.find('"') != std::string::npos) {
      ++quoted;
      EXPECT_EQ(line.size(), 78u) << line;
    } else {
      EXPECT_EQ(line.size(), 80u) << line;
    }
    start = end + 1;
  }
  // Exactly two lines hold a double quote; only those are 78 bytes.
  EXPECT_EQ(quoted, 2);
  EXPECT_EQ(page.substr(0, 5), "NAME ");
  const auto lines = SplitLines(page);
  EXPECT_EQ(WithoutFilling(lines.back()), "    Presently unknown.\n");
}

} // namespace
