// The door-control tab's poll on the timer thread: the input and output states and the error memory
// take turns on a slow schedule, the shown display is read on every tick (seven-segment) or every
// second tick (LCD).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/ctr_requests.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_state.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

// The keyboards' Caps Lock lamps as the kernel shows them.
bool CapsLockLampOn() {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/sys/class/leds", error)) {
    if (entry.path().filename().string().find("capslock") == std::string::npos) {
      continue;
    }
    std::ifstream brightness(entry.path() / "brightness");
    int value = 0;
    if (brightness >> value && value != 0) {
      return true;
    }
  }
  return false;
}

bool CapsLockOn() {
  std::function<bool()> source;
  {
    DoorControlState &tab = DoorControl();
    std::lock_guard lock(tab.capsLockMutex);
    source = tab.capsLockSource;
  }
  return source ? source() : CapsLockLampOn();
}

void PollFullState() {
  if (GetFullState() != 0) {
    ShowOutputsStateWin();
    ShowInputsStateWin();
    ShowErrMemoWin();
    ShowSSDWin();
    ShowLcdWin();
  }
}

void SlowStep() {
  DoorControlState &tab = DoorControl();
  if (tab.cnt_clicks > 0) {
    --tab.cnt_clicks;
    return;
  }
  --tab.dc_countdown;
  if (tab.dc_countdown % 2 != 0) {
    if (GetOutputs() != 0) {
      ShowOutputsStateWin();
    }
  } else if (tab.dc_countdown != 0) {
    if (GetInputs() != 0) {
      ShowInputsStateWin();
    }
  } else {
    tab.dc_countdown = DoorControlState::kSlowCycle;
    if (GetErrorMemory() != 0) {
      ShowErrMemoWin();
    }
  }
}

void DisplayStep() {
  DoorControlState &tab = DoorControl();
  tab.dc_display_toggle = (tab.dc_display_toggle ^ 1) | tab.ssd_enabled;
  if (tab.dc_display_toggle != 1) {
    return;
  }
  if (tab.ssd_enabled == 1) {
    if (GetSSD() != 0) {
      ShowSSDWin();
    }
  } else if (GetLCD() != 0) {
    ShowLcdWin();
  }
}

void PollUnderBusLock() {
  // A door command or input simulation of the window waits for its reply: a request now would take
  // its parking place and its reply.
  if (getWinEvent() != WINEVENT_NONE) {
    return;
  }
  if (isEnabledMobilenetwork() != 0) {
    PollFullState();
    return;
  }
  SlowStep();
  DisplayStep();
}

} // namespace

int HandleTimerDC(int, int, int, void *, int, int) {
  if (CapsLockOn()) {
    return 0;
  }
  const auto lock = TakeBusLock();
  if (lock.Held()) {
    PollUnderBusLock();
  }
  return 0;
}

void SetCapsLockSource(std::function<bool()> source) {
  DoorControlState &tab = DoorControl();
  std::lock_guard lock(tab.capsLockMutex);
  tab.capsLockSource = std::move(source);
}
