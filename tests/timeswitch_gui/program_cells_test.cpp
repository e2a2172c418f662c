// The program table's cell rules: what each column accepts, what it does to the program and how the
// text is shown afterwards.
#include <gtest/gtest.h>

#include <string>

#include "timeswitch/gui/program_cells.h"

namespace {

// A program that differs from the defaults in every field, so a change shows.
SwitchProgram Sample() {
  SwitchProgram p;
  // 0x5 sets bits 0 and 2, which show as channels A and C ("A-C-" in ShownTexts); bit n stands for
  // the letter 'A' + n, as "B-D" giving 10 in ChannelLetters confirms.
  p.channels = 0x5;
  p.state = 1;
  // Day code 4 shows as "Wednesday"; other codes the tests pin down are 0 "mo-su", 2 monday, 3
  // "Tuesday", 8 mo-fr and 9 "sa-su".
  p.days = 4;
  p.hour = 7;
  p.minute = 8;
  p.second = 9;
  p.priority = 3;
  p.startDay = 2;
  p.startMonth = 2;
  p.endDay = 30;
  p.endMonth = 11;
  return p;
}

// Compares every field by hand, so the rejection test can prove a refused edit left the whole
// program alone; a field added to SwitchProgram must be added here, or a change to it would go
// unseen.
bool Same(const SwitchProgram &a, const SwitchProgram &b) {
  return a.channels == b.channels && a.state == b.state && a.days == b.days && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.priority == b.priority &&
         a.startDay == b.startDay && a.startMonth == b.startMonth && a.endDay == b.endDay &&
         a.endMonth == b.endMonth;
}

// One row of the table-driven acceptance test: the column edited, the typed text, the verdict
// expected from CheckCellText, the text it leaves in its in/out argument, and a check of just the
// fields that column writes.
struct Accepted {
  int column;
  std::string typed;
  CellCheck result;
  std::string shown; // the text afterwards
  // A captureless lambda, so it converts to this plain function pointer and the case array can
  // stay a const aggregate.
  void (*expect)(const SwitchProgram &);
};

TEST(ProgramCells, AcceptedInputChangesTheProgramAndShowsItsNormalForm) {
  // CELL_REWRITTEN means the text was replaced by its normal form ("dbA" sets A, B and D, 1 + 2 +
  // 8 = 11, shown "AB-D"); CELL_TAKEN means the value is stored but the typed text stays, as "7x"
  // storing priority 7 or "monday" storing 2.
  const Accepted cases[] = {
      {PRG_COL_CHANNELS, "dbA", CELL_REWRITTEN, "AB-D",
       [](const SwitchProgram &p) { EXPECT_EQ(p.channels, 11); }},
      {PRG_COL_CHANNELS, "ac", CELL_REWRITTEN, "A-C-",
       [](const SwitchProgram &p) { EXPECT_EQ(p.channels, 5); }},
      {PRG_COL_CHANNELS, "", CELL_REWRITTEN, "----",
       [](const SwitchProgram &p) { EXPECT_EQ(p.channels, 0); }},
      {PRG_COL_CHANNELS, "-c--", CELL_REWRITTEN, "--C-",
       [](const SwitchProgram &p) { EXPECT_EQ(p.channels, 4); }},
      {PRG_COL_STATE, "ON", CELL_REWRITTEN, "High", [](const SwitchProgram &p) { EXPECT_EQ(p.state, 1); }},
      {PRG_COL_STATE, "1", CELL_REWRITTEN, "High", [](const SwitchProgram &p) { EXPECT_EQ(p.state, 1); }},
      {PRG_COL_STATE, "Off", CELL_REWRITTEN, "Low", [](const SwitchProgram &p) { EXPECT_EQ(p.state, 0); }},
      {PRG_COL_STATE, "0", CELL_REWRITTEN, "Low", [](const SwitchProgram &p) { EXPECT_EQ(p.state, 0); }},
      {PRG_COL_PRIORITY, "12", CELL_TAKEN, "12", [](const SwitchProgram &p) { EXPECT_EQ(p.priority, 12); }},
      {PRG_COL_PRIORITY, "255", CELL_TAKEN, "255",
       [](const SwitchProgram &p) { EXPECT_EQ(p.priority, 255); }},
      {PRG_COL_PRIORITY, "7x", CELL_TAKEN, "7x", [](const SwitchProgram &p) { EXPECT_EQ(p.priority, 7); }},
      {PRG_COL_START, "0315", CELL_REWRITTEN, "15.Mar",
       [](const SwitchProgram &p) {
         // Four digits are read as month then day: "0315" gives month 3 and day 15, and is
         // rewritten as "15.Mar".
         EXPECT_EQ(p.startMonth, 3);
         EXPECT_EQ(p.startDay, 15);
       }},
      {PRG_COL_START, "7.dec", CELL_REWRITTEN, "7.Dec",
       [](const SwitchProgram &p) {
         // The month name is matched without regard to case and rewritten with a capital first
         // letter; the day keeps the digits typed, so "05.jAN" below stays "05.Jan".
         EXPECT_EQ(p.startMonth, 12);
         EXPECT_EQ(p.startDay, 7);
       }},
      {PRG_COL_END, "05.jAN", CELL_REWRITTEN, "05.Jan",
       [](const SwitchProgram &p) {
         EXPECT_EQ(p.endMonth, 1);
         EXPECT_EQ(p.endDay, 5);
       }},
      {PRG_COL_END, "31.feb", CELL_REWRITTEN, "31.Feb", // the day is not tested against the month
       [](const SwitchProgram &p) {
         EXPECT_EQ(p.endMonth, 2);
         EXPECT_EQ(p.endDay, 31);
       }},
      {PRG_COL_DAYS, "3", CELL_REWRITTEN, "Tuesday", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 3); }},
      {PRG_COL_DAYS, "0", CELL_REWRITTEN, "mo-su", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 0); }},
      {PRG_COL_DAYS, "9", CELL_REWRITTEN, "sa-su", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 9); }},
      {PRG_COL_DAYS, "monday", CELL_TAKEN, "monday", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 2); }},
      {PRG_COL_DAYS, "MONDAY", CELL_TAKEN, "MONDAY", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 2); }},
      {PRG_COL_DAYS, "MO-FR", CELL_TAKEN, "MO-FR", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 8); }},
      {PRG_COL_DAYS, "Mo-Su", CELL_TAKEN, "Mo-Su", [](const SwitchProgram &p) { EXPECT_EQ(p.days, 0); }},
      {PRG_COL_TIME, "123456", CELL_REWRITTEN, "12:34:56",
       [](const SwitchProgram &p) {
         // Six digits are split into two-digit hour, minute and second and rewritten with colons;
         // "12:34:56" already in that form is taken as typed.
         EXPECT_EQ(p.hour, 12);
         EXPECT_EQ(p.minute, 34);
         EXPECT_EQ(p.second, 56);
       }},
      {PRG_COL_TIME, "12:34:56", CELL_TAKEN, "12:34:56",
       [](const SwitchProgram &p) {
         EXPECT_EQ(p.hour, 12);
         EXPECT_EQ(p.minute, 34);
         EXPECT_EQ(p.second, 56);
       }},
      // Only the parts that are there change: the second stays 9.
      {PRG_COL_TIME, ":23::45:", CELL_TAKEN, ":23::45:",
       [](const SwitchProgram &p) {
         // The empty places between colons are skipped: the first number present fills the hour
         // and the second the minute.
         EXPECT_EQ(p.hour, 23);
         EXPECT_EQ(p.minute, 45);
         EXPECT_EQ(p.second, 9);
       }},
      {PRG_COL_TIME, "", CELL_REWRITTEN, "00:00:00",
       [](const SwitchProgram &p) {
         // An empty time means midnight, while an empty state, priority or days cell is rejected.
         EXPECT_EQ(p.hour, 0);
         EXPECT_EQ(p.minute, 0);
         EXPECT_EQ(p.second, 0);
       }},
  };
  // Each case starts from a fresh Sample, so no case sees another's changes; the text is a copy
  // because CheckCellText rewrites it in place.
  for (const Accepted &c : cases) {
    // All cases share the same assertions, so the trace names the column and input of the one that
    // failed.
    SCOPED_TRACE("column " + std::to_string(c.column) + " \"" + c.typed + "\"");
    SwitchProgram program = Sample();
    std::string text = c.typed;
    EXPECT_EQ(CheckCellText(program, c.column, text), c.result);
    EXPECT_EQ(text, c.shown);
    c.expect(program);
  }
}

// Each empty date cell gets its own default, 1.Jan for the start and 31.Dec for the end, and
// leaves the other date as it was.
TEST(ProgramCells, EmptyDateCellGivesItsOwnDefaultOnly) {
  SwitchProgram program = Sample();
  std::string start;
  ASSERT_EQ(CheckCellText(program, PRG_COL_START, start), CELL_REWRITTEN);
  EXPECT_EQ(start, "1.Jan");
  EXPECT_EQ(program.startDay, 1);
  EXPECT_EQ(program.startMonth, 1);
  EXPECT_EQ(program.endDay, 30) << "the end date stays";
  EXPECT_EQ(program.endMonth, 11);

  std::string end;
  ASSERT_EQ(CheckCellText(program, PRG_COL_END, end), CELL_REWRITTEN);
  EXPECT_EQ(end, "31.Dec");
  EXPECT_EQ(program.endDay, 31);
  EXPECT_EQ(program.endMonth, 12);
}

TEST(ProgramCells, RejectedInputLeavesTheProgramAndTheTextAlone) {
  struct Rejected {
    int column;
    std::string typed;
  };
  // Priority must be plain digits that fit one byte, so a leading space, a leading letter, 256 and
  // a 20-digit number are all refused. Dates refuse a numeric month ("1.3"), month 13, day 32, day
  // 0 and month names that are not three known letters. Column 9 lies past the last column the
  // ShownTexts loop visits.
  const Rejected cases[] = {
      {PRG_COL_NUMBER, "7"},
      {9, "1"},
      {PRG_COL_CHANNELS, "AA"},
      {PRG_COL_CHANNELS, "AX"},
      {PRG_COL_CHANNELS, "ABCD-"},
      {PRG_COL_STATE, "2"},
      {PRG_COL_STATE, "high"},
      {PRG_COL_STATE, ""},
      {PRG_COL_PRIORITY, ""},
      {PRG_COL_PRIORITY, "x1"},
      {PRG_COL_PRIORITY, " 1"},
      {PRG_COL_PRIORITY, "256"}, // one byte: 256 would be stored as 0
      {PRG_COL_PRIORITY, "99999999999999999999"},
      {PRG_COL_START, "1.3"},
      {PRG_COL_START, "1"},
      {PRG_COL_START, "1303"},
      {PRG_COL_START, "0132"},
      {PRG_COL_START, "0100"},
      {PRG_COL_START, "32.Jan"},
      {PRG_COL_START, "0.Jan"},
      {PRG_COL_START, "5.Foo"},
      {PRG_COL_START, "5.Janu"},
      {PRG_COL_END, "12345"},
      {PRG_COL_END, "x.jan"},
      {PRG_COL_DAYS, ""},
      {PRG_COL_DAYS, "x"},
      {PRG_COL_DAYS, "Mo"},
      {PRG_COL_DAYS, "mondays"},
      {PRG_COL_TIME, "24:00:00"},
      {PRG_COL_TIME, "12:60:00"},
      {PRG_COL_TIME, "12:00:60"},
      {PRG_COL_TIME, "240000"},
      {PRG_COL_TIME, "126000"},
      {PRG_COL_TIME, "12ab56"}, // no number in the minute's place
      {PRG_COL_TIME, "1:2:3"},
      {PRG_COL_TIME, "12:3:456"},
      {PRG_COL_TIME, "12345678"},
      {PRG_COL_TIME, "1234"},
      {PRG_COL_TIME, "::::::::"},
      {PRG_COL_DAYS, "wednesday wednesday"},
  };
  // After a refusal the text must come back exactly as typed, and Same checks that no field of the
  // program moved.
  for (const Rejected &c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + " \"" + c.typed + "\"");
    SwitchProgram program = Sample();
    std::string text = c.typed;
    EXPECT_EQ(CheckCellText(program, c.column, text), CELL_REJECTED);
    EXPECT_EQ(text, c.typed);
    EXPECT_TRUE(Same(program, Sample()));
  }
}

// ParseChannelLetters returns -1 for a repeated letter, a lowercase letter, a letter past D or a
// space; the order of letters does not matter ("DCBA" is 15), and dashes hold places without
// having to fill all four.
TEST(ProgramCells, ChannelLetters) {
  struct Case {
    std::string text;
    int32_t mask;
  };
  const Case cases[] = {{"", 0},    {"----", 0}, {"A", 1},  {"DCBA", 15}, {"B-D", 10},
                        {"AA", -1}, {"a", -1},   {"E", -1}, {"A B", -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(ParseChannelLetters(c.text), c.mask) << c.text;
  }
  // The formatted text is always four places for A to D; 0x12 sets bits 1 and 4, and only bit 1
  // has a place, shown as B.
  EXPECT_EQ(FormatChannelLetters(0), "----");
  EXPECT_EQ(FormatChannelLetters(15), "ABCD");
  EXPECT_EQ(FormatChannelLetters(0x12), "-B--") << "only the four channels show";
}

TEST(ProgramCells, ShownTexts) {
  SwitchProgram program = Sample();
  // Indexed by column number, so PRG_COL_NUMBER is 0 and its cell is empty; the next cell shows
  // the row number passed in (17), and the time is padded to two digits, "07:08:09".
  const std::string expected[] = {"", "17", "A-C-", "High", "3", "2.Feb", "30.Nov", "Wednesday", "07:08:09"};
  for (int column = PRG_COL_NUMBER; column <= PRG_COL_TIME; ++column) {
    EXPECT_EQ(PrgCellText(program, 17, column), expected[column]) << column;
  }
  // State 1 gives the colour 0x008000 and state 0 gives 0.
  EXPECT_EQ(PrgStateColour(program), 0x008000);
  program.state = 0;
  EXPECT_EQ(PrgCellText(program, 1, PRG_COL_STATE), "Low");
  EXPECT_EQ(PrgStateColour(program), 0);
  const SwitchProgram empty{};
  EXPECT_EQ(PrgCellText(empty, 1, PRG_COL_DAYS), "mo-su");
  // Values only a program file can bring still show as numbers.
  program.days = 12;
  // Out-of-range values fall back to numbers: days 12 shows as "12" and month 13 gives "2.13", day
  // then month.
  program.startMonth = 13;
  EXPECT_EQ(PrgCellText(program, 1, PRG_COL_DAYS), "12");
  EXPECT_EQ(PrgCellText(program, 1, PRG_COL_START), "2.13");
}

TEST(ProgramCells, OverlongTextIsRejected) {
  SwitchProgram program = Sample();
  // Twenty letters in the days column are rejected; the date below, one character shorter, is
  // still parsed.
  std::string text(20, 'A');
  EXPECT_EQ(CheckCellText(program, PRG_COL_DAYS, text), CELL_REJECTED);
  std::string dated = "05.jan............."; // 19 characters: still taken
  // The trailing dots are dropped by the rewrite, leaving "05.Jan".
  EXPECT_EQ(CheckCellText(program, PRG_COL_START, dated), CELL_REWRITTEN);
  EXPECT_EQ(dated, "05.Jan");
}

} // namespace
