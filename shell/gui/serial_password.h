#pragma once
// The serial-number and password fields of the main window, bound by name, and their replies as the
// protocol's window-event handlers see them.
#include <cstdint>

#include "protocol/protocol_hooks.h"

void RegisterSerialPasswordCallbacks();

// Ends whatever serial-number edit or password exchange is running and frees the bus lock, so that
// quitting never waits for a tick that waits for that lock. Window's thread.
void EndSerialPasswordEntry();

// The handlers of window-event modes 1, 2 and 5; the door command's busy reply (mode 3) belongs to the
// door-control tab, so the window's handler set derives from this one.
class SerialPasswordWinEvents : public WinEventHandlers {
public:
  void sendSerialNumberACKReceived() override;
  void sendSerialEnds(int32_t ok) override;
  void sendSerialSetParaResultReceived() override;
  void SetPasswordACK() override;
  void SetPaswordBussy() override;
  void SetPasswordError() override;
};
