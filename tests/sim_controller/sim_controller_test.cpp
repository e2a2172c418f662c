#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/controller/sim_controller.h"

namespace {

using sim::SimController;
using sim::SimFrame;

SimFrame Request(uint8_t cmd, std::vector<uint8_t> data = {}) {
  return SimFrame{data.empty() ? 1 : 2, cmd, 1, std::move(data)};
}

std::vector<uint8_t> Number(uint16_t n) {
  return {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
}

std::vector<uint8_t> Write(uint16_t n, const std::string &value) {
  std::vector<uint8_t> data = Number(n);
  for (char ch : value) {
    data.push_back(static_cast<uint8_t>(ch));
  }
  return data;
}

bool IsStatus(const std::optional<SimFrame> &f, uint8_t status) {
  return f && f->kind == 1 && f->cmd == status;
}
bool IsAck(const std::optional<SimFrame> &f) {
  return f && f->kind == 3;
}

// Reads the next parameter: number and value text.
std::pair<int, std::string> ReadNext(SimController &c) {
  const auto reply = c.Answer(Request(0x14));
  EXPECT_TRUE(reply && reply->kind == 2 && reply->cmd == 0x14 && reply->data.size() >= 2);
  if (!reply || reply->data.size() < 2) {
    return {-1, ""};
  }
  return {reply->data[0] | reply->data[1] << 8, std::string(reply->data.begin() + 2, reply->data.end())};
}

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

struct WriteCase {
  uint16_t number;
  std::string value;
  uint8_t result;
};

class SimWrite : public ::testing::TestWithParam<WriteCase> {};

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

TEST(SimController, TimeSwitchGroupReadsProgramsFromTheSelectorOn) {
  SimController c;
  c.Answer(Request(0x03));
  c.Answer(Request(0x10, Write(0xC10, "2")));
  c.Answer(Request(0x10, Write(0xC11, "7")));
  c.Answer(Request(0x10, Write(0xC10, "1")));
  c.Answer(Request(0x12, Number(0xC0A)));
  for (uint16_t n = 0xC0A; n <= 0xC0D; ++n) {
    EXPECT_EQ(ReadNext(c).first, n);
  }
  for (int program = 1; program <= 50; ++program) {
    EXPECT_EQ(ReadNext(c), (std::pair<int, std::string>{0xC10, std::to_string(program)}));
    const auto field1 = ReadNext(c);
    EXPECT_EQ(field1.first, 0xC11);
    EXPECT_EQ(field1.second, program == 2 ? "7" : "0");
    for (uint16_t n = 0xC12; n <= 0xC19; ++n) {
      EXPECT_EQ(ReadNext(c).first, n);
    }
  }
  EXPECT_EQ(ReadNext(c).first, 0xC1F);
  EXPECT_EQ(ReadNext(c).first, 0xFFFF);
  EXPECT_TRUE(IsAck(c.Answer(Request(0x10, Write(0xC10, "01")))));
  EXPECT_EQ(c.ProgramSelector(), 1);
}

TEST(SimController, ClockParametersSetTheDateAndTimeReply) {
  SimController c;
  c.Answer(Request(0x03));
  for (auto [n, v] : std::vector<std::pair<uint16_t, std::string>>{
           {0xC01, "14"}, {0xC02, "07"}, {0xC03, "09"}, {0xC04, "0305"}, {0xC06, "2027"}}) {
    c.Answer(Request(0x10, Write(n, v)));
  }
  const auto reply = c.Answer(Request(0xEF));
  ASSERT_TRUE(reply && reply->data.size() == 8);
  EXPECT_EQ(std::vector<uint8_t>(reply->data.begin(), reply->data.begin() + 7),
            (std::vector<uint8_t>{5, 3, 0xEB, 0x07, 7, 14, 9}));
}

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
  EXPECT_EQ(c.Requests().size(), 11u);
}

} // namespace
