// The input switches and the switches-off button: the six bytes the controller receives.
#include "protocol/ctr_link.h"
#include "tests/shell_door_control/door_control_fixture.h"

namespace {

using door_test::DoorControlTest;

// Command byte of the set-inputs request. SentData picks out the payloads sent with it, so poll
// traffic stays out of the comparisons.
constexpr uint8_t kSetInputs = 0x21;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// Bytes 0, 2 and 4 hold the on/off values of inputs 1–8, 9–16 and 17–24. Bytes 1, 3 and 5 hold the
// matching bits that mark an input as touched.
struct SwitchCase {
  int control;
  Bytes sent; // the switch turned on with nothing else touched
};

class InputSwitch : public DoorControlTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(InputSwitch, SwitchOnSetsItsInputsValueAndMaskBit) {
  Switch(GetParam().control, 1);
  EXPECT_EQ(SentData(kSetInputs), Frames({GetParam().sent}));
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE) << "the reply ends the input-simulation mode";
  EXPECT_EQ(Main().ctr_comm.load(), 0);
}

// Control numbers do not follow input order, so each mapping is pinned. Input n uses bit (n-1)%8
// of pair (n-1)/8. For example, input 15 gives 0x40 in bytes 2 and 3.
INSTANTIATE_TEST_SUITE_P(Switches, InputSwitch,
                         ::testing::Values(SwitchCase{32, {0x01, 0x01, 0, 0, 0, 0}},  // input 1
                                           SwitchCase{34, {0x04, 0x04, 0, 0, 0, 0}},  // input 3
                                           SwitchCase{9, {0x08, 0x08, 0, 0, 0, 0}},   // input 4
                                           SwitchCase{13, {0x80, 0x80, 0, 0, 0, 0}},  // input 8
                                           SwitchCase{14, {0, 0, 0x01, 0x01, 0, 0}},  // input 9
                                           SwitchCase{20, {0, 0, 0x40, 0x40, 0, 0}},  // input 15
                                           SwitchCase{29, {0, 0, 0x80, 0x80, 0, 0}},  // input 16
                                           SwitchCase{21, {0, 0, 0, 0, 0x01, 0x01}},  // input 17
                                           SwitchCase{28, {0, 0, 0, 0, 0x80, 0x80}}), // input 24
                         [](const auto &info) { return "Switch" + std::to_string(info.param.control); });

TEST_F(DoorControlTest, TouchedInputsStayMarkedAndTheControllerFollows) {
  Switch(9, 1);
  Switch(21, 1);
  // Turning input 4 off clears its value bit but keeps its mask bit. The third frame therefore
  // still carries 0x08 in byte 1, and input 17 stays marked from the second.
  Switch(9, 0);
  EXPECT_EQ(
      SentData(kSetInputs),
      Frames({{0x08, 0x08, 0, 0, 0, 0}, {0x08, 0x08, 0, 0, 0x01, 0x01}, {0x00, 0x08, 0, 0, 0x01, 0x01}}));
  const auto states = controller.Inputs();
  EXPECT_EQ(states[0] & 0x08, 0);
  EXPECT_EQ(states[2] & 0x01, 0x01);
}

TEST_F(DoorControlTest, AfterLeavingTheTabOnlyTheNextTouchedInputIsMarked) {
  Switch(9, 1);
  // Re-initialising the tab drops the marks. Input 4, still on, is absent from the next frame.
  InitDC();
  fake::ClearSent();
  Switch(32, 1);
  EXPECT_EQ(SentData(kSetInputs), Frames({{0x01, 0x01, 0, 0, 0, 0}}));
}

TEST_F(DoorControlTest, SwitchesSendNothingWithoutController) {
  Main().ctr_present = 0;
  Switch(9, 1);
  EXPECT_TRUE(SentData(kSetInputs).empty());
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
}

TEST_F(DoorControlTest, SwitchesOffSendsOneRequestWithEveryInputOffAndMarked) {
  Switch(9, 1);
  Switch(27, 1);
  fake::ClearSent();
  // Control 6 sends one frame with every value 0 and every mask 0xFF. It covers all 24 inputs, not
  // only the two touched.
  Event(6, ui::EVENT_COMMIT);
  EXPECT_EQ(SentData(kSetInputs), Frames({{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}}));
  for (const int control :
       {32, 33, 34, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
    EXPECT_EQ(Value(control), 0) << control;
  }
  EXPECT_EQ(controller.Inputs()[0], 0);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
}

TEST_F(DoorControlTest, SwitchesOffWithoutControllerMovesTheSwitchesAndSendsNothing) {
  // Setting values directly skips the switch callbacks, so nothing is marked or sent before the
  // button.
  ui::SetCtrlVal(Door(), 9, 1);
  ui::SetCtrlVal(Door(), 29, 1);
  Main().ctr_present = 0;
  Event(6, ui::EVENT_COMMIT);
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(Value(9), 0);
  EXPECT_EQ(Value(29), 0);
}

TEST_F(DoorControlTest, InputsOutsideOneTo24AreRefused) {
  // All three lie outside 1..24. Each call returns 0, leaves the buffer all zero and sends
  // nothing.
  for (const int input : {0, 25, 40}) {
    EXPECT_EQ(SetInputsWin(input, 1, 1), 0) << input;
  }
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(std::vector<uint8_t>(Link().Data().GetInputsBuffer(), Link().Data().GetInputsBuffer() + 6),
            Bytes(6, 0));
  // Input 24 is bit 7 of byte 4, so its value bit makes that byte 0x80.
  EXPECT_EQ(SetInputsWin(24, 1, 0), 1);
  EXPECT_EQ(Link().Data().GetInputsBuffer()[4], 0x80);
  EXPECT_TRUE(fake::Sent().empty()) << "send 0 only marks";
}

TEST_F(DoorControlTest, ControlThatIsNoSwitchChangesNoInput) {
  // Control 31 is not in the switch table.
  HandleInputSwitchValue(31, 1);
  EXPECT_TRUE(fake::Sent().empty());
}

} // namespace
