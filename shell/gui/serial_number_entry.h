#pragma once
// The serial-number field of the main window (control 37): a changed number is confirmed and written to
// the controller as parameter P.927 without blocking the window's thread (window-event modes 1 and 2).
// The bus lock is held for the write's exchange only.
#include <cstdint>

// Callback of control 37; the main panel also calls it with the lost-focus event.
int HandleSerNumNumeric(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);

// The replies of the write, on the window's thread.
void sendSerialNumberACKReceived();
void sendSerialSetParaResultReceived();
void sendSerialEnds(int32_t ok);

// Ends an edit or write quietly and gives the bus lock back (quit). Window's thread.
void EndSerialNumberEdit();

// The field has the focus: the timer's poll must not write into it. Any thread.
bool SerialNumberBeingEdited();
bool SerialNumberHoldsBusLock();
bool SerialNumberWriteRunning();
