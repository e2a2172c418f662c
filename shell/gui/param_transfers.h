#pragma once
// The parameter set's moves between controller, program and disk on the parametrisation tab: the
// transfer buttons queue a whole-list transfer for the timer thread, which hands its end back to the
// user-interface thread with the refresh messages 2000 and 2001; the file buttons load and save at
// once; report, print, the header fields and the table's value cells.
#include <cstdint>
#include <functional>

int HandleCtrToPCButton(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
int HandlePCToCtrButton(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
int HandleDiskToPCButton(int panel, int control, int event, void *callbackData, int eventData1,
                         int eventData2);
int HandlePCToDiskButton(int panel, int control, int event, void *callbackData, int eventData1,
                         int eventData2);
int HandleReportButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandlePrintButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleEditorField(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleSerialField(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleDateField(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Commit of a value cell; event data 1 is the row.
int HandleTable(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void RegisterParamTransferCallbacks();

// The timer thread's ends of the queued transfers.
void ReadCtrToPc();
void WritePcToCtr();
// The user-interface thread's ends (messages 2000 with the stop flag, and 2001).
void HandleDisplayRefreshAfterRead(int32_t stopped);
void HandleDisplayRefreshAfterWrite();

// Sends a refresh message (2000 or 2001 and its parameter) to the user-interface thread and returns
// when it has been handled. Start-up installs the message loop's blocking send.
void SetRefreshSender(std::function<void(uint32_t code, uint32_t parameter)> send);
