#pragma once
// The functions that MainGUI.uir binds by name. Registering them is the first thing window start-up
// does; a panel whose callbacks are not all registered does not load.
#include <functional>

// Registers every callback of the window. shutdownLibrary ends the bus library's event handling at
// quit (its trace log and plug watch); it runs after Config.xml is written.
void RegisterWindowCallbacks(std::function<void()> shutdownLibrary);

// Callbacks with their own behaviour here.
int HandleQuitButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleLeaveInfo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleHelpButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CB_HandleEasyTab(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CB_PanelInfo(int panel, int event, void *callbackData, int eventData1, int eventData2);
int HandleMainPanel(int panel, int event, void *callbackData, int eventData1, int eventData2);
