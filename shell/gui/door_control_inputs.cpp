// The 24 switches that simulate the controller's inputs, and the button that switches them all off.
#include <cstdint>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_layout.h"
#include "shell/gui/door_control_send.h"
#include "state/main_state.h"
#include "state/window_state.h"

using namespace door_layout;

namespace {
constexpr uint8_t kInputSimulationBytes = 6;
} // namespace

int SetInputsWin(int input, int value, int send) {
  if (input < 1) {
    return 0; // no input: nothing to mark
  }
  const int group = (input - 1) / 8;
  const int bit = (input - 1) % 8;
  if (group > 2) {
    return 0;
  }
  uint8_t *buffer = Link().Data().GetInputsBuffer();
  const auto mask = static_cast<uint8_t>(1u << bit);
  if (value == 0) {
    buffer[2 * group] = static_cast<uint8_t>(buffer[2 * group] & ~mask);
  } else if (value == 1) {
    buffer[2 * group] = static_cast<uint8_t>(buffer[2 * group] | mask);
  }
  // An input once touched stays marked until the tab clears its buffers.
  buffer[2 * group + 1] = static_cast<uint8_t>(buffer[2 * group + 1] | mask);
  if (send != 0) {
    SendInWinEventMode(WINEVENT_SET_INPUTS, CtrCommand::SetInputs, kInputSimulationBytes, buffer);
  }
  return 1;
}

void HandleInputSwitchValue(int control, int send) {
  int value = 0;
  ui::GetCtrlVal(Win().doorcontrol_handleG, control, value);
  if (const int input = InputOfSwitch(control); input != 0) {
    (void)SetInputsWin(input, value, send); // a switch's input is one of 1 to 24: never refused
  }
}

void SetAllSwitchesOff(int panel) {
  for (const int control : kSwitches) {
    ui::SetCtrlVal(panel, control, 0);
  }
  if (isCtrPresent() == 0) {
    return;
  }
  // One request carries all 24 inputs: only the last switch sends.
  for (const int control : kSwitches) {
    HandleInputSwitchValue(control, control == kSwitches.back() ? 1 : 0);
  }
}

int HandleInputSwitches(int, int control, int event, void *, int, int) {
  if (event == ui::EVENT_VAL_CHANGED && isCtrPresent() != 0) {
    HandleInputSwitchValue(control, 1);
  }
  return 0;
}

int HandleSwitchesOffButton(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  const BusLockWithTimerStopped scope;
  SetAllSwitchesOff(panel);
  return 0;
}
