#pragma once
// Asynchronous timers: each runs its callback on a thread of its own, so a slow tick never holds up
// the window. Ticks of one timer never overlap; the interval may be changed from inside a tick.

namespace ui {

using AsyncTimerCallback = int (*)(int timerId, int event, void *callbackData, int eventData1,
                                   int eventData2);

enum AsyncAttribute : int {
  ASYNC_ATTR_INTERVAL = 1, // seconds
  ASYNC_ATTR_ENABLED = 2,  // 0 or 1
  ASYNC_ATTR_COUNT = 3,    // ticks left; -1 endless
};

enum AsyncResult : int { ASYNC_OK = 0, ASYNC_ERR_ID = -1, ASYNC_ERR_ARGUMENT = -2 };

// A timer id (> 0) or a negative result. count -1 ticks for ever; initialState 0 starts disabled.
[[nodiscard]] int NewAsyncTimer(double intervalSeconds, int count, int initialState,
                                AsyncTimerCallback callback, void *callbackData);
int SetAsyncTimerAttribute(int timerId, int attribute, double value);
int GetAsyncTimerAttribute(int timerId, int attribute, double *value);
// Stops the callbacks of every timer. Returns after a tick that is running has ended (unless called
// from inside a tick, which would wait for itself).
int SuspendAsyncTimerCallbacks();
int ResumeAsyncTimerCallbacks();
// Ends a timer (-1: all) and waits for its thread, unless called from its own tick.
int DiscardAsyncTimer(int timerId);

} // namespace ui
