#pragma once
// Where the door-control tab's controls sit on its panel and which input or output each one stands for.
#include <array>

namespace door_layout {

constexpr int kErrorMemoryTable = 30;
constexpr int kDisplaySwitch = 31;
constexpr int kLcdLabel = 154;
constexpr int kLcdTable = 173;
constexpr int kCursorLine2 = 174; // cursor on the second line
constexpr int kCursorLine1 = 175;

constexpr int kSimulatedInputs = 24;
constexpr int kInputStates = 40;
constexpr int kOutputs = 23;

// The switches in the order they are switched off; switch k of this list is not input k.
constexpr std::array<int, kSimulatedInputs> kSwitches = {32, 33, 34, 9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                         18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// The simulated input (1..24) a switch drives; 0 for any other control.
constexpr int InputOfSwitch(int control) {
  if (control >= 32 && control <= 34) {
    return control - 31;
  }
  if (control >= 9 && control <= 20) {
    return control - 5;
  }
  if (control == 29) {
    return 16;
  }
  if (control >= 21 && control <= 28) {
    return control - 4;
  }
  return 0;
}

// LED of input state k (index k-1); 0: the input has no LED.
constexpr std::array<int, kInputStates> kInputLeds = {
    110, 109, 108, 107, 116, 115, 0,  0,  117, 111, 114, 113, 112, 180, 178, 179, 84, 82, 81, 80,
    79,  78,  77,  76,  75,  72,  74, 71, 73,  70,  69,  60,  68,  67,  66,  65,  64, 62, 63, 61};

// Output k's LEDs (index k-1): lit while the output is set, lit while it is clear.
constexpr std::array<int, kOutputs> aslLED_OUT_NOC = {118, 105, 104, 103, 102, 101, 100, 99, 98, 97, 96, 95,
                                                      94,  83,  93,  92,  91,  90,  89,  88, 87, 86, 85};
constexpr std::array<int, kOutputs> aslLED_OUT_NCC = {106, 59, 58, 57, 55, 54, 53, 52, 51, 50, 49, 48,
                                                      47,  45, 46, 44, 43, 42, 41, 40, 39, 36, 38};

// Seven-segment digit d (index d-1): its first segment control, and each bit's offset from it.
constexpr std::array<int, 4> kDigitBase = {137, 129, 121, 145};
constexpr std::array<int, 8> kSegmentOffset = {1, 3, 4, 0, 5, 6, 2, 7};

} // namespace door_layout
