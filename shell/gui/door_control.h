#pragma once
// The door-control tab: virtual door buttons, simulated inputs, the controller's display (LCD or
// seven-segment), its input and output states and its error memory, polled while the tab is shown.
#include <cstdint>
#include <functional>

enum DoorCommand : int {
  DOOR_CMD_OPEN = 1,
  DOOR_CMD_STOP = 2,
  DOOR_CMD_CLOSE = 4,
};

// The tab's poll, called by the timer tick with all arguments 0; returns 0.
int HandleTimerDC(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Clears the six reply buffers and redraws the displays (the tab is left).
void InitDC();
// The LCD and the seven-segment display go blank when no controller is there; redrawn only when they
// showed something.
void BlankDisplaysWithoutController();

// Door command: c in the high nibble, in the low nibble c while pressed and 0 on release.
void SetCommandWin(int command, int pressed);
// A busy reply to the door command: resend it, at most until the 30th busy reply.
void SetCommandWinBusyRepeat();

// 1, or 0 for an input above 24.
[[nodiscard]] int SetInputsWin(int input, int value, int send);
void HandleInputSwitchValue(int control, int send);
void SetAllSwitchesOff(int panel);

void ShowLcdWin();
void ShowSSDWin();
void ShowInputsStateWin();
void ShowOutputsStateWin();
void ShowErrMemoWin();

int HandleOpenButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleStopButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleCloseButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleInputSwitches(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
int HandleSwitchesOffButton(int panel, int control, int event, void *callbackData, int eventData1,
                            int eventData2);
int HandleDisplaySwitch(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
int HandleTimerExDC(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Binds the tab's callbacks by name and registers its poll and clearing with the link supervision.
void RegisterDoorControlCallbacks();

// Whether Caps Lock is toggled on; it pauses the poll. Empty: the keyboard's Caps Lock lamp.
void SetCapsLockSource(std::function<bool()> source);
// Ends the tab's own timer at window shutdown.
void EndDoorControl();
