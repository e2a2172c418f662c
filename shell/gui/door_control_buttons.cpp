// The virtual door buttons: a door command on mouse down and another on release, repeated while the
// controller answers busy.
#include <atomic>
#include <cstdint>

#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_requests.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_send.h"
#include "shell/gui/door_control_state.h"
#include "state/main_state.h"

namespace {

constexpr int kMaxBusyReplies = 30;

void DoorButton(int event, int command, std::atomic<int> &held) {
  if (event == ui::EVENT_LEFT_CLICK) {
    held = 1;
    if (isCtrPresent() != 0) {
      SetCommandWin(command, 1);
    }
  } else if (event == ui::EVENT_LEFT_CLICK_UP) {
    // Dragged off before the release: no commit comes, and a door held open must not stay so.
    if (held.exchange(0) != 0 && isCtrPresent() != 0) {
      ++DoorControl().cnt_clicks;
      SetCommandWin(command, 0);
    }
  } else if (event == ui::EVENT_COMMIT) {
    if (isCtrPresent() != 0) {
      ++DoorControl().cnt_clicks;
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
  DoorControl().lastBuffer = byte;
  DoorControl().repeat = 0;
  SendInWinEventMode(WINEVENT_DOOR_COMMAND, CtrCommand::SetCommand, 1, &byte);
}

void SetCommandWinBusyRepeat() {
  if (++DoorControl().repeat >= kMaxBusyReplies) {
    setWinEvent(WINEVENT_NONE);
    return;
  }
  const uint8_t byte = DoorControl().lastBuffer;
  ResendInWinEventMode(CtrCommand::SetCommand, 1, &byte);
}

int HandleOpenButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_OPEN, DoorControl().open_held);
  return 0;
}

int HandleStopButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_STOP, DoorControl().stop_held);
  return 0;
}

int HandleCloseButton(int, int, int event, void *, int, int) {
  DoorButton(event, DOOR_CMD_CLOSE, DoorControl().close_held);
  return 0;
}
