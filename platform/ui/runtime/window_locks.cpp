/*
 * Makes and discards the two window locks of the current run. WinLocks looks them up through the
 * current run, so each function acts on whichever run is current when it is called.
 */
#include "platform/ui/runtime/window_locks.h"

#include "platform/ui/runtime/run_internals.h"

WindowLockHandles &WinLocks() {
  return ui::CurrentRun().locks;
}

bool NewWindowLocks() {
  int bus = 0;
  int poll = 0;
  if (ui::CmtNewLock(nullptr, ui::OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &bus) != ui::LOCK_OK ||
      ui::CmtNewLock(nullptr, ui::OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &poll) != ui::LOCK_OK) {
    return false;
  }
  WinLocks().lockHandleG = bus;
  WinLocks().lockPollHandleG = poll;
  return true;
}

void DiscardWindowLocks() {
  DiscardWindowLocks(WinLocks());
}

void DiscardWindowLocks(WindowLockHandles &locks) {
  // A lock that was never made has nothing to discard.
  for (std::atomic<int> *lock : {&locks.lockHandleG, &locks.lockPollHandleG}) {
    // exchange(0) clears the handle before discarding it, so a second call finds 0 and discards
    // nothing.
    if (const int handle = lock->exchange(0); handle != 0) {
      ui::CmtDiscardLock(handle);
    }
  }
}
