#pragma once
// What the log-conversion tab needs of the desktop beyond the panel layer: the Esc question box, the
// file manager and the busy cursor.
#include <string>

#include "logconv/gui/log_conv_tab.h"

namespace sk::logconv::desktop {

// A question box centred over the program's window; Cancel when no window runs.
CancelAnswer AskCancelQuestion(const std::string &text, bool withCancel);
// The folder in the desktop's file manager, by URL: no shell and no command line are involved.
[[nodiscard]] bool OpenFolder(const std::string &folder);
void SetBusyCursor(bool busy);

} // namespace sk::logconv::desktop
