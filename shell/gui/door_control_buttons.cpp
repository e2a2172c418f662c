// The virtual door buttons: a door command on mouse down and another on release, repeated while the
// controller answers busy.
#include <atomic>
#include <cstdint>

#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_requests.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_parts.h"
#include "shell/gui/door_control_send.h"
#include "state/main_state.h"

std::atomic<int> cnt_clicks{0};

namespace {

constexpr int kMaxBusyReplies = 30;

std::atomic<int> open_held{0};
std::atomic<int> stop_held{0};
std::atomic<int> close_held{0};
// Written by the window's thread only (sends and the replies' busy repeat).
std::atomic<uint8_t> lastBuffer{0};
std::atomic<int> repeat{0};

void DoorButton(int event, int command, std::atomic<int> &held) {
  if (event == ui::EVENT_LEFT_CLICK) {
    held = 1;
    if (isCtrPresent() != 0) {
      SetCommandWin(command, 1);
    }
  } else if (event == ui::EVENT_LEFT_CLICK_UP) {
    // Dragged off before the release: no commit comes, and a door held open must not stay so.
    if (held.exchange(0) != 0 && isCtrPresent() != 0) {
      ++cnt_clicks;
      SetCommandWin(command, 0);
    }
  } else if (event == ui::EVENT_COMMIT) {
    if (isCtrPresent() != 0) {
      ++cnt_clicks;
      // Released without a mouse-down (from the keyboard): the press goes first.
      if (held == 0) {
        SetCommandWin(command, 1);
      }
      SetCommandWin(command, 0);
    }
    held = 0;
  }
}

} // namespace

void SetCommandWin(int command, int pressed) {
  if (command == 0) {
    return;
  }
  const auto byte = static_cast<uint8_t>(command << 4 | (pressed != 0 ? command & 0x0F : 0));
  lastBuffer = byte;
  repeat = 0;
  SendInWinEventMode(WINEVENT_DOOR_COMMAND, CtrCommand::SetCommand, 1, &byte);
}

void SetCommandWinBusyRepeat() {
  if (++repeat >= kMaxBusyReplies) {
    setWinEvent(WINEVENT_NONE);
    return;
  }
  const uint8_t byte = lastBuffer;
  ResendInWinEventMode(CtrCommand::SetCommand, 1, &byte);
}

int HandleOpenButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_OPEN, open_held);
  return 0;
}

int HandleStopButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_STOP, stop_held);
  return 0;
}

int HandleCloseButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_CLOSE, close_held);
  return 0;
}

void ResetDoorButtons() {
  cnt_clicks = 0;
  open_held = 0;
  stop_held = 0;
  close_held = 0;
  lastBuffer = 0;
  repeat = 0;
}
