#pragma once
// Holds the conversion worker while the user answers the Esc question, so that the count the
// question shows stands still and the answer is seen only afterwards. A thread cannot be suspended
// safely at an arbitrary point (it may hold the allocator's or a library's lock), so the worker waits
// at its next report to the tab instead.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sk::logconv {

// The clock the wait for the worker counts on; empty: the steady clock.
using PauseClock = std::function<std::chrono::steady_clock::time_point()>;

class WorkerPause {
public:
  // Tests move their own clock, so that a loaded machine's slow worker is not taken for one that
  // reports nothing.
  void SetClock(PauseClock clock);
  // User-interface thread: the worker is to wait at its next report.
  void Request();
  // True once the worker waits; false when it has not reached a report within the limit (it will
  // still wait at its next one, until Release).
  [[nodiscard]] bool WaitUntilHeld(std::chrono::milliseconds limit);
  void Release();

  // Worker: waits here while a pause is requested.
  void Checkpoint();

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  PauseClock mClock;
  bool mRequested = false;
  bool mHeld = false;
};

} // namespace sk::logconv
