#pragma once
// The password field of the main window (control 13): up to four hexadecimal characters sent to the
// controller without blocking the window's thread (window-event mode 5). The text is never logged or
// put into a message; the field is emptied once the exchange ends.
#include <cstdint>

// Callback of control 13; acts on the commit only.
int HandlePasswordField(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);

// The replies, on the window's thread.
void SetPasswordACK();
void SetPaswordBussy();
void SetPasswordError();

// Ends a running password exchange quietly (quit). Window's thread.
void EndPasswordExchange();

// The user is typing into the field: it is not hidden under him when the controller goes absent, or
// what he types would be lost.
bool PasswordBeingEdited();

// Busy replies counted for the current password request.
int32_t PasswordBusyCount();
bool PasswordHoldsBusLock();
