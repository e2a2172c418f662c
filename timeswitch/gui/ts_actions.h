#pragma once
// The time-switch tab's buttons: read and write are queued for the timer thread, which runs them with
// ReadTimeTable and WriteTimeTable; load and save the program file, reset the table, switch the
// activation.
#include <string>

int HandleReadButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleWriteButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleLoadButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleSaveButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleResetButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CB_ActivateSwitchPrograms(int panel, int control, int event, void *callbackData, int eventData1,
                              int eventData2);

// The queued transfers, on the timer thread; each releases the controller channel at its end.
void ReadTimeTable();
void WriteTimeTable();
