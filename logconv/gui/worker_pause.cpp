#include "logconv/gui/worker_pause.h"

namespace sk::logconv {

void WorkerPause::Request() {
  const std::lock_guard lock(mutex_);
  requested_ = true;
}

bool WorkerPause::WaitUntilHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return held_; });
}

void WorkerPause::Release() {
  {
    const std::lock_guard lock(mutex_);
    requested_ = false;
  }
  changed_.notify_all();
}

void WorkerPause::Checkpoint() {
  std::unique_lock lock(mutex_);
  if (!requested_) {
    return;
  }
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !requested_; });
  held_ = false;
}

} // namespace sk::logconv
