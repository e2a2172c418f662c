/*
 * A request flag and a held flag, sharing one mutex and condition variable, let the user-interface
 * thread stop the worker at its next Checkpoint. The order is Request, then WaitUntilHeld, then
 * Release, which wakes the worker.
 */
#include "logconv/gui/worker_pause.h"

#include <algorithm>
#include <utility>

namespace sk::logconv {
namespace {
// Another clock moves without telling the waiter: it looks again this often.
constexpr std::chrono::milliseconds kClockLook{2};
} // namespace

void WorkerPause::SetClock(PauseClock clock) {
  const std::lock_guard lock(mMutex);
  mClock = std::move(clock);
}

void WorkerPause::Request() {
  const std::lock_guard lock(mMutex);
  mRequested = true;
}

bool WorkerPause::WaitUntilHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mMutex);
  const auto now = [this] { return mClock ? mClock() : std::chrono::steady_clock::now(); };
  const auto deadline = now() + limit;
  while (!mHeld) {
    const auto left = deadline - now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return false;
    }
    // A test clock does not notify the condition variable, so the wait wakes every 2 ms to read
    // that clock again.
    mChanged.wait_for(lock, mClock ? std::min<std::chrono::steady_clock::duration>(left, kClockLook) : left);
  }
  return true;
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
  // mHeld stays true until Release clears the request. A Request that comes after the worker has
  // left is served at its next Checkpoint.
  mChanged.wait(lock, [this] { return !mRequested; });
  mHeld = false;
}

} // namespace sk::logconv
