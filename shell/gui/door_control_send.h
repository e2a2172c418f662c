#pragma once
// How the door-control tab sends from the window's thread: in a window-event mode, so that no thread
// blocks for the reply, and under the bus lock, so that the send cannot land between the tab poll's
// request and its reply (the two share the one parking place and the response events).
#include <cstdint>

#include "platform/ui/runtime/ui.h"
#include "shell/state/window_state.h"

// Holds the bus lock; while another thread holds it, the window's events keep flowing so that its
// exchange can end. A lock that cannot be taken at all (not made) is not waited for.
class WindowBusLock {
public:
  WindowBusLock();
  ~WindowBusLock();
  WindowBusLock(const WindowBusLock &) = delete;
  WindowBusLock &operator=(const WindowBusLock &) = delete;

private:
  bool mHeld = false;
};

// Sets the mode (which marks the window busy) and sends or parks the request.
void SendInWinEventMode(int32_t mode, uint8_t command, uint8_t length, const uint8_t *data);
