#pragma once
// Which thread runs the window, and how other code reaches it. The window loop installs the hooks
// when it starts; without them no thread counts as the window's thread and posts run nowhere.
#include <functional>

namespace ui {

struct UiThreadHooks {
  std::function<bool()> isUiThread;                    // the caller runs on the window's thread
  std::function<void()> processEvents;                 // handle pending window events once
  std::function<bool(std::function<void()>)> postToUi; // run later on the window's thread
};

void SetUiThreadHooks(UiThreadHooks hooks);
void ClearUiThreadHooks();

bool IsUiThread();
// Handles pending window events when called on the window's thread; otherwise does nothing.
void ProcessPendingEvents();
// Queues work for the window's thread (FIFO). False when no window loop is installed.
[[nodiscard]] bool PostToUiThread(std::function<void()> work);
// Runs work on the window's thread and waits for it; runs it here when this is that thread. False
// when there is no window loop to run it, or the window quits before it has begun.
[[nodiscard]] bool RunOnUiAndWait(const std::function<void()> &work);
// While the window quits, work that has not begun is abandoned instead of waited for.
void SetUiQuitting(bool quitting);

} // namespace ui
