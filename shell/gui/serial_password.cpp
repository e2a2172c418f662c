/*
 * Binds the serial-number and password field callbacks by the names the panel file uses and ends
 * both entries together at quit. It also routes the protocol's window-event calls to the free
 * functions of the same names.
 */
#include "shell/gui/serial_password.h"

#include "platform/ui/runtime/ui.h"
#include "shell/gui/password_entry.h"
#include "shell/gui/serial_number_entry.h"

void RegisterSerialPasswordCallbacks() {
  ui::RegisterCtrlCallback("HandleSerNumNumeric", HandleSerNumNumeric);
  ui::RegisterCtrlCallback("HandlePasswordField", HandlePasswordField);
}

void EndSerialPasswordEntry() {
  EndSerialNumberEdit();
  EndPasswordExchange();
}

// The global-scope qualifier is needed: an unqualified call here would name this member itself and
// recurse.
void SerialPasswordWinEvents::sendSerialNumberACKReceived() {
  ::sendSerialNumberACKReceived();
}

void SerialPasswordWinEvents::sendSerialEnds(int32_t ok) {
  ::sendSerialEnds(ok);
}

void SerialPasswordWinEvents::sendSerialSetParaResultReceived() {
  ::sendSerialSetParaResultReceived();
}

void SerialPasswordWinEvents::SetPasswordACK() {
  ::SetPasswordACK();
}

void SerialPasswordWinEvents::SetPaswordBussy() {
  ::SetPaswordBussy();
}

void SerialPasswordWinEvents::SetPasswordError() {
  ::SetPasswordError();
}
