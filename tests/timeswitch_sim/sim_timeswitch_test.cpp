/*
 * Checks the simulated time switch on its own. It covers the order and values of a read that jumps
 * to the first logic channel, and the selector at 0xC10 that routes field writes to one program.
 * It also covers the range checks on writes, including results scripted for one program, and the
 * date-and-time reply with its scripted faults.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/controller/sim_timeswitch.h"

namespace {

using sim::SimTimeSwitch;

// From 0xC0A the read gives the four channels 0xC0A to 0xC0D, then 50 programs of ten fields 0xC10
// to 0xC19, then 0xC1F: 4 + 500 + 1 = 505 values.
TEST(SimTimeSwitch, ReadOrderAfterAJumpToTheFirstChannel) {
  SimTimeSwitch ts;
  ts.SetLogicChannel(2, "7");
  ts.SetFieldValue(2, 4, "9");
  ASSERT_TRUE(ts.JumpTo(0xC0A));
  std::vector<SimTimeSwitch::Parameter> read;
  while (auto p = ts.ReadNext()) {
    read.push_back(*p);
  }
  ASSERT_EQ(read.size(), 4u + 500u + 1u);
  EXPECT_EQ(read[0].number, 0xC0A);
  // Channels count from 0, so channel 2 is the third value read.
  EXPECT_EQ(read[2].value, "7");
  EXPECT_EQ(read[3].number, 0xC0D);
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(read[4 + i].number, 0xC10 + i % 10);
  }
  EXPECT_EQ(read[4].value, "1");      // program 1's number
  EXPECT_EQ(read[4 + 10].value, "2"); // program 2's number
  EXPECT_EQ(read[4 + 14].value, "9"); // program 2, hour
  // Fields 8 and 9 of a program start as "0101" and "1231" when nothing set them.
  EXPECT_EQ(read[4 + 18].value, "0101");
  EXPECT_EQ(read[4 + 19].value, "1231");
  EXPECT_EQ(read.back().number, 0xC1F);
  EXPECT_FALSE(ts.HoldsReadPosition());
}

// Writing "07" selects program 7, and it reads back without the leading zero. A field number then
// writes into program 7. Selector values 51 and 0 get result 4 and leave the selection unchanged.
TEST(SimTimeSwitch, SelectorIsWrittenAndReadAt0xC10) {
  SimTimeSwitch ts;
  EXPECT_EQ(ts.Write(0xC10, "07"), 0);
  EXPECT_EQ(ts.Selector(), 7);
  ts.JumpTo(0xC10);
  EXPECT_EQ(ts.ReadNext()->value, "7");
  EXPECT_EQ(ts.Write(0xC15, "30"), 0);
  EXPECT_EQ(ts.FieldValue(7, 5), "30");
  EXPECT_EQ(ts.Write(0xC10, "51"), 4);
  EXPECT_EQ(ts.Write(0xC10, "0"), 4);
  EXPECT_EQ(ts.Selector(), 7);
  EXPECT_FALSE(ts.JumpTo(0x983));
  EXPECT_EQ(ts.ReadNext(), std::nullopt);
}

// Each case uses a fresh switch, so no write affects the next one.
TEST(SimTimeSwitch, WritesAreCheckedAndScripted) {
  struct Case {
    uint16_t number;
    const char *value;
    uint8_t result;
  };
  const Case cases[] = {
      {0xC11, "15", 0},   {0xC11, "16", 4},   {0xC12, "2", 4},    {0xC14, "24", 4},   {0xC18, "1301", 4},
      {0xC19, "0705", 0}, {0xC1F, "1", 0},    {0xC0B, "3", 0},    {0xC01, "23", 0},   {0xC01, "24", 4},
      {0xC02, "5", 4},    {0xC04, "0229", 0}, {0xC06, "1999", 4}, {0xC06, "2013", 0}, {0xC05, "1", 1},
  };
  for (const Case &c : cases) {
    SimTimeSwitch ts;
    EXPECT_EQ(ts.Write(c.number, c.value), c.result) << std::hex << c.number << " " << c.value;
  }
  SimTimeSwitch ts;
  // The scripted result 2 applies to 0xC13 only while program 3 is selected. The refused write
  // keeps the field at "0", and only the accepted write is recorded.
  ts.ScriptWriteResult(0xC13, 3, 2);
  ts.Select(2);
  EXPECT_EQ(ts.Write(0xC13, "8"), 0);
  ts.Select(3);
  EXPECT_EQ(ts.Write(0xC13, "8"), 2);
  EXPECT_EQ(ts.FieldValue(3, 3), "0");
  EXPECT_EQ(ts.Writes().size(), 1u);
}

TEST(SimTimeSwitch, DateTimeReplyAndScriptedFaults) {
  SimTimeSwitch ts;
  ts.SetClock({2013, 7, 4, 23, 59, 30});
  // Day 4, month 7, year 2013 as 0xDD then 0x07 (low byte first), then minute, hour and second,
  // then a trailing 0.
  EXPECT_EQ(ts.DateTimeReply(), (std::vector<uint8_t>{4, 7, 0xDD, 0x07, 59, 23, 30, 0}));
  ts.ScriptDateTimeLength(5);
  EXPECT_EQ(ts.DateTimeReply().size(), 5u);

  // Program 1's field 3 (0xC13) is reported under 0xC14 instead.
  ts.ScriptReadNumber(1, 3, 0xC14);
  ts.JumpTo(0xC10);
  ts.Select(1);
  std::vector<uint16_t> numbers;
  for (int i = 0; i < 4; ++i) {
    numbers.push_back(ts.ReadNext()->number);
  }
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0xC10, 0xC11, 0xC12, 0xC14}));
}

} // namespace
