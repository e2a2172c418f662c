#pragma once
// The main window and the parametrisation tab: dimming and visibility by the link's state, the tab
// dimming of queued transfers, factory default and the info box.
#include <cstdint>

// The refreshes; each takes the bus lock for its whole run. Callable from the window's thread and the
// timer thread.
void HandleVisibilityCTR();
void HandleVisibilityADJ();
void HandleVisibilityDC();

// Un-dims all five tabs.
void AktivateAllTabs();
// Un-dims the tab whose panel is `panel` and dims the other four.
void AktivateOneTabs(int panel);

// 0 with the bus library's version in `version`; 1 with all four numbers 48 when it cannot be read.
[[nodiscard]] int GetDllVersion(uint16_t version[4]);

// Callbacks of the main window and the parametrisation tab.
int HandleFactoryDefault(int panel, int control, int event, void *callbackData, int eventData1,
                         int eventData2);
int HandleInfoButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void RegisterMainWindowCallbacks();
