#pragma once
// The main window's controls as the window tests that run the whole program reach them.
#include <string>

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

namespace sk::test {

// Where the port ring lists a port; -1 when it does not.
inline int RingIndexOf(const std::string &label) {
  int count = 0;
  ui::GetNumListItems(Win().handle, 3, count);
  for (int index = 0; index < count; ++index) {
    std::string text;
    ui::GetLabelFromIndex(Win().handle, 3, index, text);
    if (text == label) {
      return index;
    }
  }
  return -1;
}

// A command control committed, as a click on it does.
inline void Press(int panel, int control) {
  ui::DispatchCtrlEvent(panel, control, ui::EVENT_COMMIT, 0, 0);
}

} // namespace sk::test
