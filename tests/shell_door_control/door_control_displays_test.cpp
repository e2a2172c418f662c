// The displays drawn from the controller's replies: LCD and cursor, seven-segment digits, input and
// output LEDs, the error memory, and clearing them when the tab is left.
#include <array>
#include <cstring>

#include "protocol/ctr_link.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/main_window.h"
#include "state/window_state.h"
#include "tests/shell_door_control/door_control_fixture.h"

namespace {

using door_test::DoorControlTest;

class Displays : public DoorControlTest {
protected:
  // Every poll request answered once: inputs, outputs, ..., error memory; the LCD on odd ticks.
  void PollAll() {
    for (int i = 0; i < 9; ++i) {
      Poll();
    }
  }

  // Switching control 31 on and dispatching its value change is what enables the seven-segment
  // display; the digits are drawn only after this.
  void ShowSevenSegments() {
    ui::SetCtrlVal(Door(), 31, 1);
    Event(31, ui::EVENT_VAL_CHANGED);
  }
};

// Builds the 33-byte LCD reply: byte 0 is the cursor, bytes 1 to 32 are the two 16-cell lines.
// Text shorter than 32 is padded with spaces and longer text is cut, so "x" gives 'x' followed by
// 31 spaces.
std::array<uint8_t, 33> LcdBytes(uint8_t cursor, const std::string &text) {
  std::array<uint8_t, 33> bytes{};
  bytes.fill(' ');
  bytes[0] = cursor;
  std::memcpy(bytes.data() + 1, text.data(), std::min<size_t>(32, text.size()));
  return bytes;
}

struct CursorCase {
  uint8_t cursor;
  std::string line1; // control 175
  std::string line2; // control 174
};

class LcdCursor : public Displays, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(LcdCursor, CursorByteDecidesLineAndColumn) {
  // Both cursor lines hold something before, so emptying shows.
  ui::SetCtrlVal(Door(), 174, "old");
  ui::SetCtrlVal(Door(), 175, "old");
  controller.SetLcdBytes(LcdBytes(GetParam().cursor, "x"));
  Poll();
  EXPECT_EQ(Text(175), GetParam().line1);
  EXPECT_EQ(Text(174), GetParam().line2);
}

INSTANTIATE_TEST_SUITE_P(Cursor, LcdCursor,
                         ::testing::Values(CursorCase{0x93, "", "   _"}, CursorCase{0x80, "_", ""},
                                           CursorCase{0x8F, "               _", ""},
                                           CursorCase{0x13, "", ""}, // bit 7 clear: no cursor
                                           CursorCase{0x00, "", ""}),
                         [](const auto &info) { return "Cursor" + std::to_string(info.param.cursor); });

TEST_F(Displays, LcdBytesFillTheTwoLinesCellByCellAndTheCode9BIsABlank) {
  // The literal is split so that the hex escape stops after 9B; otherwise the A, B, C and D after
  // it would be read as more hex digits. "Door closed" fills cells 1 to 11, 0x9B is cell 12, and
  // ABCD are cells 13 to 16.
  std::string text = "Door closed\x9B"
                     "ABCDAutomatic";
  text.resize(32, ' ');
  text[31] = 'Z';
  controller.SetLcdBytes(LcdBytes(0x00, text));
  Poll();
  EXPECT_EQ(Cell(173, 1, 1), "D");
  EXPECT_EQ(Cell(173, 11, 1), "d");
  EXPECT_EQ(Cell(173, 12, 1), " ") << "0x9B";
  EXPECT_EQ(Cell(173, 16, 1), "D") << "last cell of line 1";
  EXPECT_EQ(Cell(173, 1, 2), "A") << "byte 17 starts line 2";
  EXPECT_EQ(Cell(173, 2, 2), "u");
  EXPECT_EQ(Cell(173, 16, 2), "Z");
}

struct SegmentCase {
  int digit; // 1..4
  int bit;
  int control;
};

class Segments : public Displays, public ::testing::WithParamInterface<SegmentCase> {};

// Controls 121 to 152 are 32 segments, eight bits for each of four digits. Every one is checked,
// so a case passes only when its single set bit shows exactly one segment.
TEST_P(Segments, EachBitShowsItsSegmentOnly) {
  ShowSevenSegments();
  std::array<uint8_t, 4> digits{};
  // Digits are numbered 1 to 4 and stored at indexes 0 to 3.
  digits[static_cast<size_t>(GetParam().digit - 1)] = static_cast<uint8_t>(1u << GetParam().bit);
  controller.SetSevenSegments(digits);
  Poll();
  for (int control = 121; control <= 152; ++control) {
    EXPECT_EQ(Visible(control), control == GetParam().control) << "segment control " << control;
  }
}

// The segment controls do not follow bit order; the table fixes the expected control for each
// digit and bit.
INSTANTIATE_TEST_SUITE_P(
    Bits, Segments,
    ::testing::Values(SegmentCase{1, 0, 138}, SegmentCase{1, 3, 137}, SegmentCase{1, 6, 139},
                      SegmentCase{2, 1, 132}, SegmentCase{2, 7, 136}, SegmentCase{3, 2, 125},
                      SegmentCase{3, 4, 126}, SegmentCase{4, 5, 151}, SegmentCase{4, 7, 152}),
    [](const auto &info) {
      return "Digit" + std::to_string(info.param.digit) + "Bit" + std::to_string(info.param.bit);
    });

TEST_F(Displays, ClearedSegmentIsHiddenAgain) {
  ShowSevenSegments();
  controller.SetSevenSegments({0xFF, 0xFF, 0xFF, 0xFF});
  Poll();
  EXPECT_TRUE(Visible(121));
  controller.SetSevenSegments({0x00, 0xFF, 0xFF, 0xFF});
  Poll();
  // Digit 1 is cleared, so its bit-0 segment 138 hides, while 130 belongs to a digit that stays
  // set.
  EXPECT_FALSE(Visible(138));
  EXPECT_TRUE(Visible(130));
}

struct LedCase {
  int input; // 1..40
  int led;
};

class InputLeds : public Displays, public ::testing::WithParamInterface<LedCase> {};

TEST_P(InputLeds, InputStateLightsItsLed) {
  std::array<uint8_t, 5> states{};
  const int k = GetParam().input - 1;
  // Input n is bit (n-1)%8 of byte (n-1)/8. For input 14, k is 13, which gives byte 1, bit 5
  // (0x20).
  states[static_cast<size_t>(k / 8)] = static_cast<uint8_t>(1u << (k % 8));
  controller.SetInputStates(states);
  Poll();
  EXPECT_EQ(Value(GetParam().led), 1);
  int lit = 0;
  // The 38 LEDs stand for inputs 1 to 40 without inputs 7 and 8, in input order, so exactly one
  // may be lit.
  for (const int led :
       {110, 109, 108, 107, 116, 115, 117, 111, 114, 113, 112, 180, 178, 179, 84, 82, 81, 80, 79,
        78,  77,  76,  75,  72,  74,  71,  73,  70,  69,  60,  68,  67,  66,  65, 64, 62, 63, 61}) {
    lit += Value(led);
  }
  EXPECT_EQ(lit, 1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputLeds,
                         ::testing::Values(LedCase{1, 110}, LedCase{6, 115}, LedCase{9, 117},
                                           LedCase{14, 180}, LedCase{15, 178}, LedCase{16, 179},
                                           LedCase{17, 84}, LedCase{26, 72}, LedCase{27, 74}, LedCase{32, 60},
                                           LedCase{33, 68}, LedCase{40, 61}),
                         [](const auto &info) { return "Input" + std::to_string(info.param.input); });

TEST_F(Displays, InputsSevenAndEightHaveNoLed) {
  // 0xC0 sets bits 6 and 7 of byte 0, which are inputs 7 and 8; none of the LEDs for the first
  // byte may light.
  controller.SetInputStates({0xC0, 0x00, 0x00, 0x00, 0x00});
  Poll();
  for (const int led : {110, 109, 108, 107, 116, 115, 117}) {
    EXPECT_EQ(Value(led), 0) << led;
  }
}

TEST_F(Displays, OutputLightsOneLedWhenSetAndTheOtherWhenClear) {
  // Output n uses the same byte and bit rule as the inputs. Output 14 is byte 1 bit 5 (0x20), and
  // output 23 is byte 2 bit 6 (0x40).
  controller.SetOutputs({0x01, 0x20, 0x40}); // outputs 1, 14 and 23
  Poll();
  // A second tick answers the outputs request, which follows the inputs request in the poll's
  // order.
  Poll();
  // Each output has a pair of LEDs, one lit when it is set and one when it is clear: 118/106 for
  // output 1, 83/45 for 14, 85/38 for 23, and 105/59 for 2.
  EXPECT_EQ(Value(118), 1);
  EXPECT_EQ(Value(106), 0);
  EXPECT_EQ(Value(83), 1) << "output 14";
  EXPECT_EQ(Value(45), 0);
  EXPECT_EQ(Value(85), 1) << "output 23";
  EXPECT_EQ(Value(38), 0);
  EXPECT_EQ(Value(105), 0) << "output 2 clear";
  EXPECT_EQ(Value(59), 1);
}

TEST_F(Displays, WithoutControllerNoClearOutputIsLit) {
  controller.SetOutputs({0x01, 0x00, 0x00});
  Poll();
  Poll();
  Main().ctr_present = 0;
  ShowOutputsStateWin();
  // The set output's LED keeps its state; only the clear-side LEDs go dark.
  EXPECT_EQ(Value(118), 1);
  for (const int led : {106, 59, 58, 45, 38}) {
    EXPECT_EQ(Value(led), 0) << led;
  }
}

TEST_F(Displays, ErrorCodesAreHexadecimalAndZeroIsNone) {
  // A version string without KD9M selects numeric codes; the next test shows KD9M switching to
  // text pages.
  std::strcpy(Link().Data().info_version_ctr, "KA7 V1.0");
  controller.SetErrorCodes({0x1A2B, 0, 0x0005, 0xFFFF, 0, 0, 0, 0x0100});
  PollAll();
  // The eight codes fill two columns by four rows, row by row: index 2 is at (1,2), and index 7 at
  // (2,4). Codes are shown in uppercase hex without leading zeros.
  EXPECT_EQ(Cell(30, 1, 1), "1A2B");
  EXPECT_EQ(Cell(30, 2, 1), "None");
  EXPECT_EQ(Cell(30, 1, 2), "5");
  EXPECT_EQ(Cell(30, 2, 2), "FFFF");
  EXPECT_EQ(Cell(30, 2, 4), "100");
}

TEST_F(Displays, KD9MShowsTextPagesAndPagesStartingWithThreeZerosAreNone) {
  std::strcpy(Link().Data().info_version_ctr, "KD9M V3.12");
  controller.SetErrorPage(0, "E01 Motor blocked");
  controller.SetErrorPage(3, "000 nothing here");
  controller.SetErrorPage(7, "E08 Light barrier");
  PollAll();
  EXPECT_EQ(Cell(30, 1, 1), "E01 Motor blocked");
  EXPECT_EQ(Cell(30, 2, 2), "None") << "page 3";
  EXPECT_EQ(Cell(30, 2, 4), "E08 Light barrier");
}

TEST_F(Displays, UnterminatedErrorPageIsCutAtItsSize) {
  std::strcpy(Link().Data().info_version_ctr, "KD9M");
  // 320 bytes with no terminator, eight pages of 40, so the first cell shows exactly 40
  // characters.
  std::memset(Link().Data().GetErrMemoBuffer(), 'A', 320);
  ShowErrMemoWin();
  EXPECT_EQ(Cell(30, 1, 1), std::string(40, 'A'));
}

TEST_F(Displays, LeavingTheTabClearsEveryBufferAndDisplayButNotTheSwitches) {
  std::strcpy(Link().Data().info_version_ctr, "KA7");
  controller.SetOutputs({0x01, 0x00, 0x00});
  controller.SetInputStates({0x01, 0x00, 0x00, 0x00, 0x00});
  controller.SetErrorCodes({0x1A2B});
  controller.SetLcdBytes(LcdBytes(0x93, "Hello"));
  PollAll();
  ShowSevenSegments();
  controller.SetSevenSegments({0xFF, 0, 0, 0});
  Poll();
  // Switch 9 puts a nonzero byte in the inputs buffer, and the assertion proves the reset below
  // has something to clear.
  Switch(9, 1);
  ASSERT_NE(Link().Data().GetInputsBuffer()[1], 0);

  // InitDC zeroes the first six bytes of the inputs buffer and every display, yet control 9 keeps
  // the value 1.
  InitDC();
  EXPECT_EQ(Value(118), 0);
  EXPECT_EQ(Value(106), 1) << "a present controller's clear output";
  EXPECT_EQ(Value(110), 0);
  EXPECT_EQ(Cell(30, 1, 1), "None");
  EXPECT_EQ(Cell(173, 1, 1), "");
  EXPECT_EQ(Text(174), "");
  EXPECT_FALSE(Visible(138));
  EXPECT_EQ(std::vector<uint8_t>(Link().Data().GetInputsBuffer(), Link().Data().GetInputsBuffer() + 6),
            std::vector<uint8_t>(6, 0));
  EXPECT_EQ(Value(9), 1) << "the switch keeps its position";
}

TEST_F(Displays, DisplaySwitchSetsTheModeAndShowsTheLcdOnlyInLcdMode) {
  // Only the first four characters of displaymode carry the mode; the rest of the string is kept,
  // as the second half of this test shows.
  Settings().displaymode = "LCD ";
  ShowSevenSegments();
  EXPECT_EQ(Settings().displaymode, "SEG7");
  EXPECT_EQ(DoorControl().ssd_enabled.load(), 1);
  // In seven-segment mode the LCD controls 154 and 173 to 175 are hidden.
  for (const int control : {154, 173, 174, 175}) {
    EXPECT_FALSE(Visible(control)) << control;
  }
  Settings().displaymode = "SEG7 and more";
  ui::SetCtrlVal(Door(), 31, 0);
  Event(31, ui::EVENT_VAL_CHANGED);
  EXPECT_EQ(Settings().displaymode, "LCD  and more") << "only the first four characters change";
  EXPECT_EQ(DoorControl().ssd_enabled.load(), 0);
  for (const int control : {154, 173, 174, 175}) {
    EXPECT_TRUE(Visible(control)) << control;
  }
}

// A lost controller leaves no lamp lit, and every lamp and switch, I14 to I16 and "All switches off"
// included, is dimmed with it.
TEST_F(Displays, LostControllerClearsEveryLampAndDimsTheTab) {
  controller.SetOutputs({0x01, 0x00, 0x00});
  controller.SetInputStates({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // Four ticks are enough for both the inputs and the outputs replies to arrive.
  for (int i = 0; i < 4; ++i) {
    Poll();
  }
  ASSERT_EQ(Value(118), 1);
  ASSERT_EQ(Value(59), 1) << "output 2 clear";
  ASSERT_EQ(Value(180), 1) << "I14";
  Main().ctr_present = 0;
  HandleVisibilityDC();
  for (const int led : {118, 106, 59, 38, 110, 117, 180, 178, 179, 84, 61}) {
    EXPECT_EQ(Value(led), 0) << led;
  }
  // These include the LEDs for I14 to I16 (180, 178, 179) along with switch controls, all of which
  // must be dimmed.
  for (const int control : {180, 178, 179, 6, 3, 32, 29}) {
    int dimmed = 0;
    ui::GetCtrlAttribute(Win().doorcontrol_handleG, control, ui::ATTR_DIMMED, dimmed);
    EXPECT_EQ(dimmed, 1) << control;
  }
  // The controller back: the lamps show it again.
  Main().ctr_present = 1;
  // Refreshing with the controller present again undims the tab; the polls after it relight the
  // lamps.
  HandleVisibilityDC();
  for (int i = 0; i < 4; ++i) {
    Poll();
  }
  EXPECT_EQ(Value(118), 1);
  EXPECT_EQ(Value(180), 1);
  int dimmed = 1;
  ui::GetCtrlAttribute(Win().doorcontrol_handleG, 6, ui::ATTR_DIMMED, dimmed);
  EXPECT_EQ(dimmed, 0);
}

TEST_F(Displays, VisibilityRefreshTakesTheDisplayFromTheSetting) {
  // An empty setting is handled as LCD mode and is rewritten as "LCD ", which the final check
  // verifies.
  for (const std::string mode : {"SEG7", "", "LCD "}) {
    Settings().displaymode = mode;
    HandleVisibilityDC();
    const int expected = mode == "SEG7" ? 1 : 0;
    EXPECT_EQ(Value(31), expected) << '"' << mode << '"';
    EXPECT_EQ(DoorControl().ssd_enabled.load(), expected);
    EXPECT_EQ(Visible(173), expected == 0);
    EXPECT_EQ(Settings().displaymode, expected == 1 ? "SEG7" : "LCD ") << "an empty setting becomes LCD";
  }
}

} // namespace
