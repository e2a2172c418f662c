/*
 * Polls the bus lock about every millisecond, serving window events between tries; the scope
 * holder releases it only if taken.
 */
#include "shell/gui/window_bus_lock.h"

#include <chrono>
#include <thread>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

bool TakeBusLockServingEvents() {
  for (;;) {
    int obtained = 0;
    // Only a failed try ends the wait early; a busy lock keeps it looping.
    if (ui::CmtTryToGetLock(lockHandleG, &obtained) != ui::LOCK_OK) {
      return false;
    }
    if (obtained != 0) {
      return true;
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
