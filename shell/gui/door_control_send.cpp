#include "shell/gui/door_control_send.h"

#include <chrono>
#include <thread>

#include "protocol/send_slot.h"
#include "shell/state/main_state.h"

WindowBusLock::WindowBusLock() {
  for (;;) {
    int obtained = 0;
    if (ui::CmtTryToGetLock(lockHandleG, &obtained) != 0) {
      return;
    }
    if (obtained != 0) {
      mHeld = true;
      return;
    }
    ui::ProcessSystemEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

WindowBusLock::~WindowBusLock() {
  if (mHeld) {
    ui::CmtReleaseLock(lockHandleG);
  }
}

void SendInWinEventMode(int32_t mode, uint8_t command, uint8_t length, const uint8_t *data) {
  const WindowBusLock lock;
  setWinEvent(mode);
  SendFrame(command, length, data);
}
