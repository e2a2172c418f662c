#include "platform/ui/runtime/window_locks.h"

std::atomic<int> lockHandleG{0};
std::atomic<int> lockPollHandleG{0};

bool NewWindowLocks() {
  int bus = 0;
  int poll = 0;
  if (ui::CmtNewLock(nullptr, ui::OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &bus) != ui::LOCK_OK ||
      ui::CmtNewLock(nullptr, ui::OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &poll) != ui::LOCK_OK) {
    return false;
  }
  lockHandleG = bus;
  lockPollHandleG = poll;
  return true;
}

void DiscardWindowLocks() {
  // A lock that was never made has nothing to discard.
  for (std::atomic<int> *lock : {&lockHandleG, &lockPollHandleG}) {
    if (const int handle = lock->exchange(0); handle != 0) {
      ui::CmtDiscardLock(handle);
    }
  }
}
