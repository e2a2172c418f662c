#pragma once
// The functions of the door-control and time-switch tabs that the link supervision calls. Their tabs
// register them at start-up; a function that is not registered is skipped, so a tab that is not there
// does not stop the others.
#include <functional>

struct WindowHooks {
  std::function<void()> visibilityTS;   // time-switch tab's enabled state
  std::function<void()> timerDC;        // the door-control tab's poll
  std::function<void()> initDC;         // clears the door-control buffers and displays
  std::function<void()> blankDC;        // blanks the door-control displays once the controller is gone
  std::function<void()> readTimeTable;  // queued time-switch read, on the timer thread
  std::function<void()> writeTimeTable; // queued time-switch write
};

void SetWindowHooks(WindowHooks hooks);
const WindowHooks &GetWindowHooks();

inline void CallHook(const std::function<void()> &hook) {
  if (hook) {
    hook();
  }
}
