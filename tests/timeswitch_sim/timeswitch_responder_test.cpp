// The simulated controller with its time switch in front, as kvb-sim plays it: the time-switch group
// and the clock from the time switch, the rest and every fault from the controller.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "tests/sim_controller/sim_requests.h"

namespace {

using namespace sim_test;

// Every request goes straight to the responder; an empty optional means no answer came.
class TimeSwitchInFront : public ::testing::Test {
protected:
  std::optional<sim::SimFrame> Ask(uint8_t cmd, std::vector<uint8_t> data = {}) {
    return responder.Answer(Request(cmd, std::move(data)));
  }
  std::pair<int, std::string> ReadNext() { return sim_test::ReadNext(responder); }
  // A write is acknowledged, and command 0x11 then asks for its result. Any reply that is not
  // exactly one byte yields 0xEE, which no expectation here matches.
  uint8_t WriteResult(uint16_t number, const std::string &value) {
    EXPECT_TRUE(IsAck(Ask(0x10, Write(number, value))));
    const auto result = Ask(0x11);
    return result && result->data.size() == 1 ? result->data[0] : 0xEE;
  }

  sim::SimController controller;
  sim::SimTimeSwitch timeSwitch;
  sim::TimeSwitchResponder responder{controller, timeSwitch};
};

} // namespace

// Command 0x03 comes first; without it the read jump is refused with 0xFE, as the third test
// shows.
TEST_F(TimeSwitchInFront, GroupReadsProgramsFromTheSelectorOnThenTheListEnds) {
  Ask(0x03);
  EXPECT_EQ(WriteResult(0xC10, "2"), 0);
  EXPECT_EQ(WriteResult(0xC11, "7"), 0);
  // Program 2's field 1 is set through the selector, then program 1 is selected again, so the read
  // below starts at program 1.
  EXPECT_EQ(WriteResult(0xC10, "1"), 0);
  ASSERT_TRUE(IsAck(Ask(0x12, Number(0xC0A))));
  for (uint16_t n = 0xC0A; n <= 0xC0D; ++n) {
    EXPECT_EQ(ReadNext(), (std::pair<int, std::string>{n, "0"}));
  }
  for (int program = 1; program <= 50; ++program) {
    EXPECT_EQ(ReadNext(), (std::pair<int, std::string>{0xC10, std::to_string(program)}));
    EXPECT_EQ(ReadNext(), (std::pair<int, std::string>{0xC11, program == 2 ? "7" : "0"}));
    for (uint16_t n = 0xC12; n <= 0xC19; ++n) {
      EXPECT_EQ(ReadNext().first, n);
    }
  }
  EXPECT_EQ(ReadNext().first, 0xC1F);
  // After the activation, 0xFFFF marks the end of the list.
  EXPECT_EQ(ReadNext().first, 0xFFFF);
  EXPECT_EQ(WriteResult(0xC10, "01"), 0);
  EXPECT_EQ(timeSwitch.Selector(), 1);
}

// Hour, minute and second go to 0xC01 to 0xC03, month and day together to 0xC04 ("0305" is March
// 5), and the year to 0xC06. The reply then holds day 5, month 3, 2027 as 0xEB 0x07, minute 7,
// hour 14 and second 9. Only its first seven bytes are compared.
TEST_F(TimeSwitchInFront, ClockParametersSetTheDateAndTimeReply) {
  Ask(0x03);
  for (const auto &[n, v] : std::vector<std::pair<uint16_t, std::string>>{
           {0xC01, "14"}, {0xC02, "07"}, {0xC03, "09"}, {0xC04, "0305"}, {0xC06, "2027"}}) {
    EXPECT_EQ(WriteResult(n, v), 0) << std::hex << n;
  }
  const auto reply = Ask(0xEF);
  ASSERT_TRUE(reply && reply->kind == 2 && reply->data.size() == 8);
  EXPECT_EQ(std::vector<uint8_t>(reply->data.begin(), reply->data.begin() + 7),
            (std::vector<uint8_t>{5, 3, 0xEB, 0x07, 7, 14, 9}));
}

TEST_F(TimeSwitchInFront, TheControllersStateAndFaultsWinOverTheTimeSwitch) {
  EXPECT_TRUE(IsStatus(Ask(0x12, Number(0xC0A)), 0xFE)) << "not in parametrisation mode";
  Ask(0x03);
  // One busy answer to the next read (0x14).
  controller.InjectBusy(1, 0x14);
  ASSERT_TRUE(IsAck(Ask(0x12, Number(0xC0A))));
  EXPECT_TRUE(IsStatus(Ask(0x14), 0xFD));
  // The busy answer used up the injected fault without moving the position, so the read still
  // gives 0xC0A.
  EXPECT_EQ(ReadNext().first, 0xC0A) << "the busy answer did not move the read position";
  controller.InjectNoAnswer(1, 0xEF);
  EXPECT_EQ(Ask(0xEF), std::nullopt);
  controller.InjectBusy(1, 0xEF);
  EXPECT_TRUE(IsStatus(Ask(0xEF), 0xFD));
  // Both calls get real replies, because the single silent answer and the single busy answer are
  // spent.
  EXPECT_TRUE(Ask(0xEF) && Ask(0xEF)->kind == 2);
  // The write itself is still acknowledged; only the result request gets 0xFF.
  controller.SetNotSupported(0x11, true);
  EXPECT_TRUE(IsAck(Ask(0x10, Write(0xC0B, "3"))));
  EXPECT_TRUE(IsStatus(Ask(0x11), 0xFF));
}

// 0x010 lies outside the group and is kept by the controller, while 0xC0B is channel 1 of the time
// switch.
TEST_F(TimeSwitchInFront, OtherParametersAndJumpsStayWithTheController) {
  Ask(0x03);
  EXPECT_EQ(WriteResult(0x010, "42"), 0);
  EXPECT_EQ(controller.ValueOf(0x010), "42");
  EXPECT_EQ(WriteResult(0xC0B, "3"), 0) << "the result of the time switch's own write";
  EXPECT_EQ(timeSwitch.LogicChannel(1), "3");
  // 0xC05 lies between the clock numbers but is no parameter, so the write gets result 1.
  EXPECT_EQ(WriteResult(0xC05, "1"), 1) << "a group number without a parameter does not exist";
  ASSERT_TRUE(IsAck(Ask(0x12, Number(0x010))));
  EXPECT_EQ(ReadNext(), (std::pair<int, std::string>{0x010, "42"}));
  // Clock numbers and the gaps in the group have no read position, so jumping to them is refused
  // with 0xFF.
  for (const uint16_t number : {0xC01, 0xC05, 0xC0E, 0xC1A}) {
    EXPECT_TRUE(IsStatus(Ask(0x12, Number(number)), 0xFF))
        << std::hex << number << ": no read position there";
  }
  ASSERT_TRUE(IsAck(Ask(0x12, Number(0xC1F))));
  EXPECT_EQ(ReadNext().first, 0xC1F);
  // Command 0x13 jumps to the start of the list, which belongs to the controller and begins at
  // 0x000.
  ASSERT_TRUE(IsAck(Ask(0x13)));
  EXPECT_EQ(ReadNext().first, 0x000) << "the list start is the controller's";
}
