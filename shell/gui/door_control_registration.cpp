// The door-control tab's bindings: callbacks by name, and its poll and clearing for the timer.
#include "platform/ui/runtime/ui.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_send.h"
#include "shell/gui/window_hooks.h"

// Bound by name below; it does nothing and returns 0.
int HandleTimerExDC(int, int, int, void *, int, int) {
  return 0;
}

void RegisterDoorControlCallbacks() {
  ui::RegisterCtrlCallback("HandleOpenButton", HandleOpenButton);
  ui::RegisterCtrlCallback("HandleStopButton", HandleStopButton);
  ui::RegisterCtrlCallback("HandleCloseButton", HandleCloseButton);
  ui::RegisterCtrlCallback("HandleInputSwitches", HandleInputSwitches);
  ui::RegisterCtrlCallback("HandleSwitchesOffButton", HandleSwitchesOffButton);
  ui::RegisterCtrlCallback("HandleDisplaySwitch", HandleDisplaySwitch);
  ui::RegisterCtrlCallback("HandleTimerExDC", HandleTimerExDC);
  // The current hooks are read, three fields changed and written back, so the other hooks keep
  // what was set before.
  WindowHooks hooks = GetWindowHooks();
  // The poll is called with all arguments 0, as its declaration requires.
  hooks.timerDC = [] { HandleTimerDC(0, 0, 0, nullptr, 0, 0); };
  hooks.initDC = InitDC;
  hooks.blankDC = BlankDisplaysWithoutController;
  SetWindowHooks(hooks);
}

// Only the reply-watch timer of the door commands is discarded here.
void EndDoorControl() {
  DiscardDoorControlWatch();
}
