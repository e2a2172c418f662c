#pragma once
// The serial-number field of the main window (control 37): editing it holds the bus lock so that the
// timer's poll does not overwrite it; a changed number is confirmed and written to the controller as
// parameter P.927 without blocking the window's thread (window-event modes 1 and 2).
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

bool SerialNumberHoldsBusLock();
bool SerialNumberWriteRunning();
