#pragma once
// The time-switch tab's dimming and status marks from the link's state and the tab's data.
#include <string>

// Dims and shows the tab's controls (and the main window's controls that a transfer must not reach)
// from the current state, under the bus lock. Any thread.
void HandleVisibilityTS();

// The program file whose name the tab shows once a file was loaded or saved; user-interface thread.
void SetShownProgramFile(const std::string &name);
// The name as the tab shows it: whole, or "..." and its last 24 characters when it is 28 or longer.
std::string ShortFileName(const std::string &name);
