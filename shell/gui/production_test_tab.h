#pragma once
// The production-test tab (panel 7): its buttons and its timer control, bound by name.
int HandleLoadZorvikButton(int panel, int control, int event, void *callbackData, int eventData1,
                           int eventData2);
int HandleStartZorvikButton(int panel, int control, int event, void *callbackData, int eventData1,
                            int eventData2);
int HandleStopZorvikButton(int panel, int control, int event, void *callbackData, int eventData1,
                           int eventData2);
int HandleTimerProductionTest(int panel, int control, int event, void *callbackData, int eventData1,
                              int eventData2);

void RegisterProductionTestCallbacks();
