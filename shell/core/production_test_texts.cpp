/*
 * Builds the result file's text lines and turns a controller's test answer or an operator's reply
 * into a ProdTestJudgement that the tab acts on. JudgeTestAnswer branches on the state byte, while
 * ErrorText reads the value byte of an error answer.
 */
#include "shell/core/production_test_texts.h"

#include <cstdio>

#include "state/window_state.h"

namespace {

const std::string kStars(46, '*');

std::string ErrorText(uint8_t code) {
  switch (code) {
  case 0xF0:
    return "      Error: Test not available";
  case 0xF1:
    return "      Error: IO under test not available";
  case 0xF2:
    return "      Error: IO for automatic test not available";
  case 0xF3:
    return "      Error: Test conditions not correct";
  default:
    return "      ??";
  }
}

} // namespace

std::string TestLineOf(const ProdTestRecord &test) {
  return test.type == PROD_TEST_SWITCH ? test.name + ": Switch ON/OFF" : test.name;
}

// "Temp", at 4 characters, gets 37 blanks to reach 41.
std::string PadTestLine(std::string line) {
  if (line.size() < kTestLineWidth) {
    line.append(kTestLineWidth - line.size(), ' ');
  }
  return line;
}

std::string FormatTestDateTime(const std::tm &when) {
  char text[80];
  std::snprintf(text, sizeof text, "Date: %02d.%02d.%04d     Time: %02d:%02d:%02d", when.tm_mday,
                when.tm_mon + 1, when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::vector<std::string> ResultHeaderLines(const ProdTestConfig &config, const std::tm &when,
                                           const std::string &deviceVersion, uint32_t serial) {
  // A line with an embedded newline becomes blank lines once AppendLinesToResultFile writes it.
  return {FormatTestDateTime(when),
          std::string("Servicekit version: ") + kProgramVersionLabel,
          kStars,
          " Configuration file:",
          " " + config.fileName,
          " Version: " + config.version,
          " Comment: " + config.comment,
          kStars,
          "\nDevice under test: " + deviceVersion,
          "Serial Number: " + std::to_string(serial),
          "\n\nStarting Test...\n"};
}

ProdTestJudgement JudgeTestAnswer(const ProdTestRecord &test, uint8_t state, uint8_t value) {
  ProdTestJudgement judgement;
  switch (state) {
  case kTestNotStarted:
    judgement.line = "       Test requested, but not started yet";
    return judgement;
  case kTestResultReady:
    judgement.done = true;
    if (test.min == 0 && test.max == 0) {
      // A pass/fail test answers 1 or 0; another value is shown, not judged.
      if (value == 0) {
        judgement.verdict = "Failed";
        judgement.failed = true;
      } else if (value == 1) {
        judgement.verdict = "OK";
      } else {
        judgement.verdict = "??: " + std::to_string(value);
      }
    } else if (value < test.min || value > test.max) {
      judgement.verdict = "Failed: " + std::to_string(value);
      judgement.failed = true;
    } else {
      judgement.verdict = "OK: " + std::to_string(value);
    }
    return judgement;
  case kTestError:
    judgement.done = true;
    judgement.verdict = ErrorText(value);
    judgement.failed = true;
    return judgement;
  // Any other state leaves done false, so the controller is asked again, and no text is written.
  default:
    return judgement; // no answer yet
  }
}

ProdTestJudgement JudgeOperatorAnswer(int answer) {
  ProdTestJudgement judgement;
  judgement.done = true;
  if (answer == 1) {
    judgement.verdict = "OK";
  } else if (answer == 0) {
    judgement.verdict = "Failed";
    judgement.failed = true;
  } else {
    judgement.line = "????";
  }
  return judgement;
}
