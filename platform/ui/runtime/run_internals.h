#pragma once
// What a UserInterfaceRun keeps, shared by the run-time's files. Not for the program.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/runtime/panel_registry.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "platform/ui/runtime/window_locks.h"

namespace ui {

struct AsyncTimer;

struct AsyncTimerTable {
  // Suspension is for all timers at once: a suspend must be able to wait for any running tick.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool suspended = false;
  int runningTicks = 0;

  std::mutex tableMutex;
  std::map<int, std::shared_ptr<AsyncTimer>> timers;

  // Threads of timers that discarded themselves from their own tick; joined by a later discard.
  std::mutex graveyardMutex;
  std::vector<std::thread> graveyard;
};

// Whether the window quits, and the work other threads wait for on its thread. Shared with that work,
// which the window may still run after the run has ended.
struct UiWaits {
  std::mutex mutex;
  std::condition_variable done;
  bool quitting = false;
};

struct RunInternals {
  PanelRegistry registry;
  AsyncTimerTable timers;
  std::shared_ptr<UiWaits> waits = std::make_shared<UiWaits>();
  std::mutex popupMutex;
  PopupHandler popupResponder; // scripted answers; wins over the window's dialogs
  WindowLockHandles locks;
};

// The current run's.
RunInternals &CurrentRun();

// Ends every timer of the table once a running tick has.
void EndTimers(AsyncTimerTable &timers);
// Forgets every panel and binding of the registry; the views end on the window's thread, children's
// before their parents'.
void EndPanels(PanelRegistry &registry);

} // namespace ui
