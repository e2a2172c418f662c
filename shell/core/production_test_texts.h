#pragma once
// The production test's log texts and how a controller's answer to a test is judged. No window: the
// tab puts these lines into its text box.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/production_test_config.h"

inline constexpr size_t kTestLineWidth = 41;

// The test's line: its name, for a switch test followed by ": Switch ON/OFF".
std::string TestLineOf(const ProdTestRecord &test);
// Blanks up to 41 characters; a longer line stays as it is.
std::string PadTestLine(std::string line);
std::string FormatTestDateTime(const std::tm &when);

// The lines that open the result: the moment, the program, the configuration and the device.
std::vector<std::string> ResultHeaderLines(const ProdTestConfig &config, const std::tm &when,
                                           const std::string &deviceVersion, uint32_t serial);

// States of a test as the controller reports them in byte 0 of its answer.
inline constexpr uint8_t kTestNotStarted = 16;
inline constexpr uint8_t kTestResultReady = 2;
inline constexpr uint8_t kTestError = 0xF0;

struct ProdTestJudgement {
  bool done = false;                  // false: ask the controller again
  std::optional<std::string> verdict; // appended to the padded test line
  std::optional<std::string> line;    // a line of its own below
  bool failed = false;
};

// The judgement of an automatic test from the controller's answer (state in byte 0, value or error
// code in byte 2).
ProdTestJudgement JudgeTestAnswer(const ProdTestRecord &test, uint8_t state, uint8_t value);

// The operator's answer to a confirmed test: 1 yes, 0 no, anything else the question failed.
ProdTestJudgement JudgeOperatorAnswer(int answer);

inline constexpr const char *kTestTimeoutText = "      Error: Test Timeout";
