/*
 * Checks three text helpers against tables: ParseWriteParaText splits "X.NNN=value" into number,
 * value and exit code, ParseReadParaText reads "X.NNN" alone, and ShiftDateTime moves a date and
 * time pair by whole hours.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/core/batch_texts.h"

namespace {

// One row serves both parse tables; the read table leaves value empty and never checks it.
struct ParaTextCase {
  std::string text;
  int32_t exitCode;
  int32_t number;
  std::string value;
};

class WriteParaText : public ::testing::TestWithParam<ParaTextCase> {};

TEST_P(WriteParaText, NumberValueOrExitCode) {
  const ParaTextCase &c = GetParam();
  const ParaText parsed = ParseWriteParaText(c.text);
  EXPECT_EQ(parsed.exitCode, c.exitCode);
  // Number and value are compared only on success, so failing rows need just their exit code.
  if (c.exitCode == 0) {
    EXPECT_EQ(parsed.number, c.number);
    EXPECT_EQ(parsed.value, c.value);
  }
}

// A letter A to F, in either case, adds a fourth hex digit: "a.0fF" gives 0xA0FF, while P adds
// none. An unknown letter or a missing, empty or too long value gives 1; a wrong separator or
// non-hex digit gives 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteParaText,
    ::testing::Values(ParaTextCase{"P.001=5", 0, 0x001, "5"}, ParaTextCase{"a.0fF=12", 0, 0xA0FF, "12"},
                      ParaTextCase{"F.927=D3852", 0, 0xF927, "D3852"},
                      ParaTextCase{"p.999=0010", 0, 0x999, "0010"}, ParaTextCase{"g.001=5", 1, 0, ""},
                      ParaTextCase{"P.001", 1, 0, ""}, ParaTextCase{"P.001=", 1, 0, ""},
                      ParaTextCase{"P,001=5", 10, 0, ""}, ParaTextCase{"P.0G1=5", 10, 0, ""},
                      ParaTextCase{"P.001:5", 10, 0, ""},
                      // The longest value that one frame carries, and one more.
                      ParaTextCase{"P.001=" + std::string(245, '7'), 0, 0x001, std::string(245, '7')},
                      ParaTextCase{"P.001=" + std::string(246, '7'), 1, 0, ""}));

class ReadParaText : public ::testing::TestWithParam<ParaTextCase> {};

TEST_P(ReadParaText, NumberOrExitCode) {
  const ParaTextCase &c = GetParam();
  const ParaText parsed = ParseReadParaText(c.text);
  EXPECT_EQ(parsed.exitCode, c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(parsed.number, c.number);
  }
}

// Exactly three digits are needed: "A.9270" and "A.92" give 1. Here a wrong separator also gives
// 1, while a bad digit still gives 10.
INSTANTIATE_TEST_SUITE_P(Cases, ReadParaText,
                         ::testing::Values(ParaTextCase{"A.927", 0, 0xA927, ""},
                                           ParaTextCase{"P.001", 0, 0x001, ""},
                                           ParaTextCase{"e.abc", 0, 0xEABC, ""},
                                           ParaTextCase{"A.9270", 1, 0, ""}, ParaTextCase{"A.92", 1, 0, ""},
                                           ParaTextCase{"A-927", 1, 0, ""}, ParaTextCase{"x.927", 1, 0, ""},
                                           ParaTextCase{"A.9x7", 10, 0, ""}));

struct ShiftCase {
  DateTimeTexts pc;
  int32_t offset;
  DateTimeTexts expected;
};

class ShiftTable : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTable, MovesWholeHoursAndKeepsMinutesAndSeconds) {
  const ShiftCase &c = GetParam();
  const DateTimeTexts shifted = ShiftDateTime(c.pc, c.offset);
  EXPECT_EQ(shifted.date, c.expected.date);
  EXPECT_EQ(shifted.time, c.expected.time);
}

// Dates read month-day-year: 23:30:17 plus 2 hours enters a new year, and 00:05:09 minus 1 lands
// on 02-29-2024.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftTable,
    ::testing::Values(ShiftCase{{"12-31-2024", "23:30:17"}, 2, {"01-01-2025", "01:30:17"}},
                      ShiftCase{{"03-01-2024", "00:05:09"}, -1, {"02-29-2024", "23:05:09"}},
                      ShiftCase{{"07-04-2013", "10:00:00"}, -23, {"07-03-2013", "11:00:00"}},
                      ShiftCase{{"07-04-2013", "10:59:59"}, 13, {"07-04-2013", "23:59:59"}},
                      // No offset: the PC's texts as they come.
                      ShiftCase{{"07-04-2013", "10:59:59"}, 0, {"07-04-2013", "10:59:59"}}));

} // namespace
