// The door-control tab's displays, drawn from the reply buffers: LCD with cursor, seven-segment
// digits, input and output LEDs, the error memory; and the switch between LCD and seven-segment.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_link.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_layout.h"
#include "shell/gui/door_control_state.h"
#include "state/main_state.h"
#include "state/window_state.h"

using namespace door_layout;

namespace {

// Byte 0 is the cursor byte and bytes 1 to 32 are two lines of 16 characters, as ShowLcdWin reads
// them.
constexpr size_t kLcdBytes = 33;
constexpr size_t kSsdBytes = 4;
constexpr size_t kInputStateBytes = 5;
constexpr size_t kOutputBytes = 3;
// InitDC clears all of it; the binary error memory reads only its first 16 bytes, two per entry
// for 8 entries.
constexpr size_t kErrMemoBytes = 320;
// Three groups of a value byte and a touched-mask byte, as SetInputsWin writes them.
constexpr size_t kInputSimulationBytes = 6;
constexpr int kErrMemoEntries = 8;
constexpr size_t kErrMemoPageSize = 40;
// Drawn as a space rather than as the character itself.
constexpr uint8_t kLcdBlankCode = 0x9B;

// Bits count from the low end of each byte: index 13 is bit 5 of bytes[1].
bool Bit(const uint8_t *bytes, int index) {
  return ((bytes[index / 8] >> (index % 8)) & 1) != 0;
}

void SetVisible(int panel, int control, bool visible) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

// A C text of one character: the byte 0 makes it empty.
std::string OneCharacter(uint8_t byte) {
  if (byte == kLcdBlankCode) {
    return " ";
  }
  return byte == 0 ? std::string() : std::string(1, static_cast<char>(byte));
}

// Text pages treat a leading "000" as no entry; the binary form reads two bytes low first, so 0x34
// then 0x12 gives code 0x1234, shown as "1234", and code 0 gives "None".
std::string ErrorEntry(CtrData &ctr, int entry, bool textPages) {
  if (textPages) {
    // A page holds at most 39 characters and its terminator; never read past it.
    const auto *page = reinterpret_cast<const char *>(ctr.GetErrMemoExt(entry));
    if (page == nullptr) {
      return std::string();
    }
    if (std::strncmp(page, "000", 3) == 0) {
      return "None";
    }
    return std::string(page, strnlen(page, kErrMemoPageSize));
  }
  const uint8_t *memory = ctr.GetErrMemoBuffer();
  const unsigned code = memory[2 * entry] | memory[2 * entry + 1] << 8;
  if (code == 0) {
    return "None";
  }
  // The largest code, 0xFFFF, needs four digits and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%X", code);
  return text;
}

// Reads the lamps back from the panel, so lamps still lit after their buffer was zeroed are
// caught; a 0 entry has no LED and is skipped.
template <size_t N> bool AnyLit(const std::array<int, N> &leds) {
  return std::any_of(leds.begin(), leds.end(), [](int led) {
    int value = 0;
    return led != 0 && ui::GetCtrlVal(Win().doorcontrol_handleG, led, value) == ui::UI_OK && value != 0;
  });
}

} // namespace

void ShowLcdWin() {
  const int panel = Win().doorcontrol_handleG;
  const uint8_t *lcd = Link().Data().GetLcdTextBuffer();
  const uint8_t cursor = lcd[0];
  if ((cursor & 0x80) != 0) {
    const std::string text = std::string(cursor & 0x0F, ' ') + "_";
    const bool secondLine = (cursor & 0x10) != 0;
    ui::SetCtrlVal(panel, secondLine ? kCursorLine2 : kCursorLine1, text);
    ui::SetCtrlVal(panel, secondLine ? kCursorLine1 : kCursorLine2, "");
  } else {
    ui::SetCtrlVal(panel, kCursorLine1, "");
    ui::SetCtrlVal(panel, kCursorLine2, "");
  }
  for (int i = 1; i <= 32; ++i) {
    // Cells fill row by row, 16 to a row: i = 17 lands in column 1, row 2.
    const ui::CellPoint cell{(i - 1) % 16 + 1, (i - 1) / 16 + 1};
    ui::SetTableCellVal(panel, kLcdTable, cell, OneCharacter(lcd[i]));
  }
}

void ShowSSDWin() {
  const int panel = Win().doorcontrol_handleG;
  const uint8_t *digits = Link().Data().GetSSDBuffer();
  for (size_t digit = 0; digit < kDigitBase.size(); ++digit) {
    for (int bit = 0; bit < 8; ++bit) {
      // Bit b of a digit's byte shows the control at its base plus kSegmentOffset[b]: digit 0, bit
      // 0 is control 138.
      SetVisible(panel, kDigitBase[digit] + kSegmentOffset[static_cast<size_t>(bit)],
                 ((digits[digit] >> bit) & 1) != 0);
    }
  }
}

void ShowInputsStateWin() {
  const int panel = Win().doorcontrol_handleG;
  const uint8_t *states = Link().Data().GetInputsStateBuffer();
  for (int k = 0; k < kInputStates; ++k) {
    // The 40 states come from five bytes.
    if (const int led = kInputLeds[static_cast<size_t>(k)]; led != 0) {
      ui::SetCtrlVal(panel, led, Bit(states, k) ? 1 : 0);
    }
  }
}

void ShowOutputsStateWin() {
  const int panel = Win().doorcontrol_handleG;
  const uint8_t *outputs = Link().Data().GetOutputsStateBuffer();
  const bool present = isCtrPresent() != 0;
  for (int k = 0; k < kOutputs; ++k) {
    const bool set = Bit(outputs, k);
    ui::SetCtrlVal(panel, aslLED_OUT_NOC[static_cast<size_t>(k)], set ? 1 : 0);
    // The clear lamp lights only with a controller present, so an absent one leaves both lamps of
    // each output off.
    ui::SetCtrlVal(panel, aslLED_OUT_NCC[static_cast<size_t>(k)], !set && present ? 1 : 0);
  }
}

void ShowErrMemoWin() {
  const int panel = Win().doorcontrol_handleG;
  CtrData &ctr = Link().Data();
  // The controller's version text picks the layout: one containing "KD9M" gets text pages.
  const bool textPages = std::strstr(ctr.info_version_ctr, "KD9M") != nullptr;
  for (int i = 0; i < kErrMemoEntries; ++i) {
    // Eight entries fill a two-column table: entry 5 goes to column 2, row 3.
    ui::SetTableCellVal(panel, kErrorMemoryTable, ui::CellPoint{i % 2 + 1, i / 2 + 1},
                        ErrorEntry(ctr, i, textPages));
  }
}

// Each buffer is zeroed before its display is redrawn from it; the simulation buffer has no
// display and is cleared last, which also drops the inputs' touched marks.
void InitDC() {
  CtrData &ctr = Link().Data();
  std::memset(ctr.GetLcdTextBuffer(), 0, kLcdBytes);
  ShowLcdWin();
  std::memset(ctr.GetSSDBuffer(), 0, kSsdBytes);
  ShowSSDWin();
  std::memset(ctr.GetInputsStateBuffer(), 0, kInputStateBytes);
  ShowInputsStateWin();
  std::memset(ctr.GetOutputsStateBuffer(), 0, kOutputBytes);
  ShowOutputsStateWin();
  std::memset(ctr.GetErrMemoBuffer(), 0, kErrMemoBytes);
  ShowErrMemoWin();
  std::memset(ctr.GetInputsBuffer(), 0, kInputSimulationBytes);
}

void BlankDisplaysWithoutController() {
  const auto blank = [](const uint8_t *bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; });
  };
  CtrData &ctr = Link().Data();
  // Each buffer is cleared and redrawn only when something is shown, so a tick without a
  // controller usually draws nothing.
  if (!blank(ctr.GetLcdTextBuffer(), kLcdBytes)) {
    std::memset(ctr.GetLcdTextBuffer(), 0, kLcdBytes);
    ShowLcdWin();
  }
  if (!blank(ctr.GetSSDBuffer(), kSsdBytes)) {
    std::memset(ctr.GetSSDBuffer(), 0, kSsdBytes);
    ShowSSDWin();
  }
  // The lamps show no state of a controller that is gone; the "clear" lamps, lit for every output a
  // present controller has off, go out as well.
  if (!blank(ctr.GetInputsStateBuffer(), kInputStateBytes) || AnyLit(kInputLeds)) {
    std::memset(ctr.GetInputsStateBuffer(), 0, kInputStateBytes);
    ShowInputsStateWin();
  }
  if (!blank(ctr.GetOutputsStateBuffer(), kOutputBytes) || AnyLit(aslLED_OUT_NOC) || AnyLit(aslLED_OUT_NCC)) {
    std::memset(ctr.GetOutputsStateBuffer(), 0, kOutputBytes);
    ShowOutputsStateWin();
  }
}

int HandleDisplaySwitch(int panel, int control, int event, void *, int, int) {
  if (event != ui::EVENT_VAL_CHANGED) {
    return 0;
  }
  int value = 0;
  ui::GetCtrlVal(panel, control, value);
  // Value 0 selects the LCD; any other value selects the seven-segment display and is stored as is
  // in ssd_enabled, which the poll compares with 1.
  const char *mode = value == 0 ? "LCD " : "SEG7";
  // Only a real change writes the setting: the timer's refresh calls this on every tick.
  Settings().displaymode.ReplacePrefix(mode);
  DoorControl().ssd_enabled = value;
  // Only the LCD's controls are hidden or shown here; the seven-segment controls are left as they
  // are.
  for (const int lcdControl : {kLcdLabel, kLcdTable, kCursorLine1, kCursorLine2}) {
    SetVisible(panel, lcdControl, value == 0);
  }
  return 0;
}
