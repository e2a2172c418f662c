#include "logconv/gui/worker_pause.h"

namespace sk::logconv {

void WorkerPause::Request() {
  const std::lock_guard lock(mMutex);
  mRequested = true;
}

bool WorkerPause::WaitUntilHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, limit, [this] { return mHeld; });
}

void WorkerPause::Release() {
  {
    const std::lock_guard lock(mMutex);
    mRequested = false;
  }
  mChanged.notify_all();
}

void WorkerPause::Checkpoint() {
  std::unique_lock lock(mMutex);
  if (!mRequested) {
    return;
  }
  mHeld = true;
  mChanged.notify_all();
  mChanged.wait(lock, [this] { return !mRequested; });
  mHeld = false;
}

} // namespace sk::logconv
