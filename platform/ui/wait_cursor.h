#pragma once
// The wait cursor over every window of the program while a long exchange runs. Callable from any
// thread; the cursor changes on the window's thread.

namespace ui {

// On (non-zero) or off; calling it again with the same state changes nothing.
void SetWaitCursor(int on);
// Whether the wait cursor is asked for (tests).
bool WaitCursorOn();

} // namespace ui
