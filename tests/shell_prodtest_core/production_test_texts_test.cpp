// The log's texts and how the controller's answers are judged.
#include <gtest/gtest.h>

#include "shell/core/production_test_texts.h"

namespace {

// Short lines are padded with spaces to 41 characters; "Lamp" has 4, plus 37 spaces. Longer lines
// are returned whole, not cut. A switch test gets the suffix ": Switch ON/OFF", and an operator
// test shows only its name.
TEST(ProdTestTexts, TestLinesArePaddedTo41Characters) {
  EXPECT_EQ(PadTestLine("Lamp"), "Lamp" + std::string(37, ' '));
  EXPECT_EQ(PadTestLine(std::string(41, 'x')), std::string(41, 'x'));
  EXPECT_EQ(PadTestLine(std::string(300, 'x')), std::string(300, 'x'));
  EXPECT_EQ(TestLineOf(ProdTestRecord{"Relay", 1, PROD_TEST_SWITCH}), "Relay: Switch ON/OFF");
  EXPECT_EQ(TestLineOf(ProdTestRecord{"Relay", 1, PROD_TEST_OPERATOR}), "Relay");
}

// tm_year 124 and tm_mon 2 mean March 2024. The date is written DD.MM.YYYY and the time HH:MM:SS
// with zero padding. Some lines carry their own leading or trailing newlines. A serial above the
// signed 32-bit range is printed unsigned.
TEST(ProdTestTexts, HeaderNamesTheMomentConfigurationAndDevice) {
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 1;
  ProdTestConfig config;
  config.fileName = "line3.ini";
  config.version = "1.4";
  config.comment = "doors";
  const std::vector<std::string> expected = {"Date: 07.03.2024     Time: 09:05:01",
                                             "Servicekit version: v1.29",
                                             std::string(46, '*'),
                                             " Configuration file:",
                                             " line3.ini",
                                             " Version: 1.4",
                                             " Comment: doors",
                                             std::string(46, '*'),
                                             "\nDevice under test: KD9M V3.12",
                                             "Serial Number: 3000000000",
                                             "\n\nStarting Test...\n"};
  EXPECT_EQ(ResultHeaderLines(config, when, "KD9M V3.12", 3000000000u), expected);
}

TEST(ProdTestTexts, AutomaticAnswersAreJudged) {
  const ProdTestRecord range{"Current", 1, PROD_TEST_VALUE, 10, 20};
  const ProdTestRecord passFail{"Relay", 2, PROD_TEST_SWITCH, 0, 0};
  struct Case {
    // The reference binds to range or passFail, which are declared earlier in the same scope and
    // so outlive the cases array.
    const ProdTestRecord &test;
    uint8_t state, value;
    bool done;
    std::optional<std::string> verdict, line;
    bool failed;
  };
  const Case cases[] = {
      {range, 2, 10, true, "OK: 10", {}, false},
      {range, 2, 20, true, "OK: 20", {}, false},
      {range, 2, 9, true, "Failed: 9", {}, true},
      {range, 2, 21, true, "Failed: 21", {}, true},
      {passFail, 2, 1, true, "OK", {}, false},
      {passFail, 2, 0, true, "Failed", {}, true},
      {passFail, 2, 7, true, "??: 7", {}, false},
      {range, 0xF0, 0xF0, true, "      Error: Test not available", {}, true},
      {range, 0xF0, 0xF1, true, "      Error: IO under test not available", {}, true},
      {range, 0xF0, 0xF2, true, "      Error: IO for automatic test not available", {}, true},
      {range, 0xF0, 0xF3, true, "      Error: Test conditions not correct", {}, true},
      {range, 0xF0, 0x10, true, "      ??", {}, true},
      {range, 16, 0, false, {}, "       Test requested, but not started yet", false},
      {range, 0, 0, false, {}, {}, false}, // no answer yet
      {range, 1, 5, false, {}, {}, false},
  };
  for (const Case &c : cases) {
    const ProdTestJudgement judgement = JudgeTestAnswer(c.test, c.state, c.value);
    // std::to_string receives the uint8_t promoted to int, so the number itself is printed, not a
    // character.
    const std::string what =
        c.test.name + " state " + std::to_string(c.state) + " value " + std::to_string(c.value);
    EXPECT_EQ(judgement.done, c.done) << what;
    EXPECT_EQ(judgement.verdict, c.verdict) << what;
    EXPECT_EQ(judgement.line, c.line) << what;
    EXPECT_EQ(judgement.failed, c.failed) << what;
  }
}

TEST(ProdTestTexts, OperatorAnswersAreJudged) {
  EXPECT_EQ(JudgeOperatorAnswer(1).verdict, "OK");
  EXPECT_FALSE(JudgeOperatorAnswer(1).failed);
  EXPECT_EQ(JudgeOperatorAnswer(0).verdict, "Failed");
  EXPECT_TRUE(JudgeOperatorAnswer(0).failed);
  const ProdTestJudgement failedQuestion = JudgeOperatorAnswer(-1);
  EXPECT_FALSE(failedQuestion.verdict);
  EXPECT_EQ(failedQuestion.line, "????");
  EXPECT_FALSE(failedQuestion.failed);
  EXPECT_TRUE(failedQuestion.done);
}

} // namespace
