#pragma once
// Panel-level input delivery: a panel's callback sees the user's key presses and clicks on the panel
// before its controls do, and its 1 swallows them. Used by a tab page that holds the user off while it
// works.

namespace ui {

// From now on, while the panel's widget exists: key presses inside the panel, Esc anywhere in its
// window while the panel is shown, and left presses on its controls reach the panel callback
// (EVENT_KEYPRESS with the key code in event data 1, 0 for a key without one; EVENT_LEFT_CLICK) before
// the widgets. Esc is always passed on. False when the panel has no widget; a second call changes
// nothing.
bool DeliverInputToPanel(int panel);

} // namespace ui
