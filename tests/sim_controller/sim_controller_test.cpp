/*
 * These tests drive SimController only through Answer, feeding it request frames built by the
 * helpers and then looking at the kind, command and data of each reply and at its accessors.
 * Within a test the controller keeps state across calls: the parametrisation mode (entered with
 * 0x03, left with 0x04), a read position that 0x14 advances, 0x13 rewinds and 0x12 sets, the
 * result of the last write, an access level, and injected faults that are used up as requests
 * arrive. The order of the requests in each test is therefore part of what it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/controller/sim_controller.h"
#include "tests/sim_controller/sim_requests.h"

namespace {

using sim::SimController;
using sim::SimFrame;

using namespace sim_test;

// The built-in table must have at least 300 entries, sorted by number, with a non-empty value at
// 0x927, and every value at most 11 characters, the same limit the parameter file enforces.
TEST(SimController, BuiltInSetIsLargeAscendingAndCarriesTheSerialNumber) {
  const auto table = sim::BuiltInParameters();
  EXPECT_GE(table.size(), 300u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto &a, const auto &b) { return a.number < b.number; }));
  const auto serial =
      std::find_if(table.begin(), table.end(), [](const auto &p) { return p.number == 0x927; });
  ASSERT_NE(serial, table.end());
  EXPECT_FALSE(serial->value.empty());
  for (const auto &p : table) {
    EXPECT_LE(p.value.size(), 11u);
  }
}

// Before 0x03, each request from 0x10 to 0x17 gets status 0xFE. 0x12 takes a parameter number, so
// one is supplied.
TEST(SimController, ParameterRequestsNeedParametrisationMode) {
  SimController c;
  for (uint8_t cmd : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}) {
    EXPECT_TRUE(IsStatus(c.Answer(Request(cmd, cmd == 0x12 ? Number(0x927) : std::vector<uint8_t>{})), 0xFE))
        << int(cmd);
  }
  EXPECT_TRUE(IsAck(c.Answer(Request(0x03))));
  EXPECT_TRUE(c.InParametrisation());
  EXPECT_TRUE(IsAck(c.Answer(Request(0x04))));
  EXPECT_FALSE(c.InParametrisation());
}

// Trace: 0x13 rewinds, and the reads give 0x10 and then 0x11. 0x12 with 0x11 sets the position, so
// the next read gives 0x11 again. After 0x12 "c", every further read gives the end marker 0xFFFF
// with empty text, until 0x13 starts over at 0x10.
TEST(SimController, ReadsTheListInOrderThenTheEndMarkerAndJumps) {
  SimController c({{0x10, "a"}, {0x11, "b"}, {0x12, "c"}});
  c.Answer(Request(0x03));
  c.Answer(Request(0x13));
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0x10, "a"}));
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0x11, "b"}));
  EXPECT_TRUE(IsAck(c.Answer(Request(0x12, Number(0x11)))));
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0x11, "b"}))
      << "the read position is the jumped-to parameter";
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0x12, "c"}));
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0xFFFF, ""}));
  EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0xFFFF, ""}));
  c.Answer(Request(0x13));
  EXPECT_EQ(ReadNext(c).first, 0x10);
}

// One row: the number and text to write, and the result byte that request 0x11 must report
// afterwards.
struct WriteCase {
  uint16_t number;
  std::string value;
  uint8_t result;
};

class SimWrite : public ::testing::TestWithParam<WriteCase> {};

// The write itself is acknowledged whatever its outcome; the result is fetched separately with
// 0x11. Per the table, 0x10 (both flags true) accepts with 0, the unknown 0x99 gives 1, 0x11
// (first flag false) gives 2, 0x12 (second flag false) gives 3, and a 12-character value gives 5.
TEST_P(SimWrite, AnswersAckAndKeepsTheResultForTheResultRequest) {
  SimController c({{0x10, "1", true, true}, {0x11, "2", false, true}, {0x12, "3", true, false}});
  c.Answer(Request(0x03));
  const WriteCase w = GetParam();
  EXPECT_TRUE(IsAck(c.Answer(Request(0x10, Write(w.number, w.value)))));
  const auto result = c.Answer(Request(0x11));
  ASSERT_TRUE(result && result->cmd == 0x11 && result->data.size() == 1);
  EXPECT_EQ(result->data[0], w.result);
}

INSTANTIATE_TEST_SUITE_P(Table, SimWrite,
                         ::testing::Values(WriteCase{0x10, "77", 0}, WriteCase{0x99, "1", 1},
                                           WriteCase{0x11, "1", 2}, WriteCase{0x12, "1", 3},
                                           WriteCase{0x10, "123456789012", 5}));

// Restoring with 0x17 is refused with 0xFC at first. Four '3' characters sent with 0x15 raise the
// level to 3, which 0x16 then reports. After that, 0x17 is acknowledged and the value from
// construction comes back.
TEST(SimController, WrittenValueIsReadBackAndFactoryDefaultRestoresIt) {
  SimController c({{0x10, "1"}});
  c.Answer(Request(0x03));
  c.Answer(Request(0x10, Write(0x10, "9")));
  EXPECT_EQ(c.ValueOf(0x10), "9");
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x17)), 0xFC)) << "level 1 may not restore";
  c.Answer(Request(0x15, {'3', '3', '3', '3'}));
  const auto level = c.Answer(Request(0x16));
  ASSERT_TRUE(level && level->data.size() == 1);
  EXPECT_EQ(level->data[0], 3);
  EXPECT_TRUE(IsAck(c.Answer(Request(0x17))));
  EXPECT_EQ(c.ValueOf(0x10), "1");
}

// 0xEF gets 0xFF, and 0xC0A has no value even though the constructor was given one. A write to
// 0xC10 gets result 1, and a jump to 0xC0A makes the next read give 0x4001, so neither 0xC0A nor
// 0xC11 is served.
TEST(SimController, KeepsNoTimeSwitchOrClockOfItsOwn) {
  // Its time switch and clock are put in front of it (see the time-switch simulator's tests).
  SimController c({{0x10, "1"}, {0xC0A, "5"}, {0xC11, "7"}, {0x4001, "9"}});
  c.Answer(Request(0x03));
  EXPECT_TRUE(IsStatus(c.Answer(Request(0xEF)), 0xFF));
  EXPECT_EQ(c.ValueOf(0xC0A), std::nullopt) << "a table's time-switch group is not the controller's";
  c.Answer(Request(0x10, Write(0xC10, "2")));
  const auto result = c.Answer(Request(0x11));
  ASSERT_TRUE(result && result->data.size() == 1);
  EXPECT_EQ(result->data[0], 1) << "does not exist";
  c.Answer(Request(0x12, Number(0xC0A)));
  EXPECT_EQ(ReadNext(c).first, 0x4001) << "the list goes on after the group";
  EXPECT_EQ(ReadNext(c).first, 0xFFFF);
}

// Each display request has a fixed reply length. 0x72 counts one door cycle and keeps its command
// byte. The reply to 0xF6 comes from SetProdTestResult, not from the bytes sent with 0xF5. Both
// 0x25 and the unknown 0x99 get 0xFF.
TEST(SimController, DoorDisplaysAndInputs) {
  SimController c;
  const auto full = c.Answer(Request(0x73));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->data.size(), 60u);
  EXPECT_EQ(c.Answer(Request(0x70))->data.size(), 33u);
  EXPECT_EQ(c.Answer(Request(0x71))->data.size(), 4u);
  EXPECT_EQ(c.Answer(Request(0x22))->data.size(), 5u);
  EXPECT_EQ(c.Answer(Request(0x23))->data.size(), 3u);
  EXPECT_EQ(c.Answer(Request(0x24))->data.size(), 248u) << "no more than a long frame carries";
  const uint32_t cycles = c.DoorCycles();
  EXPECT_TRUE(IsAck(c.Answer(Request(0x72, {0x11}))));
  EXPECT_EQ(c.DoorCycles(), cycles + 1);
  EXPECT_EQ(c.LastDoorCommand(), 0x11);
  EXPECT_TRUE(IsAck(c.Answer(Request(0x21, {0xFF, 0x0F, 0, 0, 0x80, 0x80}))));
  EXPECT_EQ(c.Inputs()[0], 0x0F);
  EXPECT_EQ(c.Inputs()[2], 0x80);
  EXPECT_TRUE(IsAck(c.Answer(Request(0xF5, {1, 2, 3, 4}))));
  c.SetProdTestResult({9, 8, 7, 6});
  EXPECT_EQ(c.Answer(Request(0xF6))->data, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x25, {8})), 0xFF));
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x99)), 0xFF));
}

// InjectBusy(2, 0x03) makes two 0x03 requests get 0xFD before the third is acknowledged.
// InjectNoAnswer lets one 0x14 through and leaves the next one unanswered.
TEST(SimController, InjectedFaults) {
  SimController c({{0x10, "a"}, {0x11, "b"}});
  c.InjectBusy(2, 0x03);
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x03)), 0xFD));
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x03)), 0xFD));
  EXPECT_TRUE(IsAck(c.Answer(Request(0x03))));
  c.InjectNoAnswer(1, 0x14, 1);
  c.Answer(Request(0x13));
  EXPECT_EQ(ReadNext(c).first, 0x10);
  EXPECT_FALSE(c.Answer(Request(0x14))) << "the second read goes unanswered";
  c.InjectWrongNumber(1);
  c.Answer(Request(0x13));
  EXPECT_EQ(ReadNext(c).first, 0x11) << "0x10 answered as 0x11";
  c.InjectShortReply(1, 1, 0x14);
  EXPECT_EQ(c.Answer(Request(0x14))->data.size(), 1u);
  c.SetNotSupported(0x70, true);
  EXPECT_TRUE(IsStatus(c.Answer(Request(0x70)), 0xFF));
  c.SetNotSupported(0x70, false);
  EXPECT_EQ(c.Answer(Request(0x70))->kind, 2);
  // Eleven requests were sent in this test: three 0x03, two 0x13, four 0x14 and two 0x70. So every
  // request is logged, including those answered with a fault and the one left unanswered.
  EXPECT_EQ(c.Requests().size(), 11u);
}

} // namespace
