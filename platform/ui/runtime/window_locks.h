#pragma once
// The window's two locks and the guards that hold them. The bus lock keeps one exchange on the bus at a
// time; the poll lock keeps the timer's tick apart from a change of port and from quit. Both serve the
// window's events while the window's thread waits for them: an exchange that holds one may be waiting
// for a reply that only the window's thread delivers.
//
// A lock that could not be taken (not made yet, or discarded at quit) is never released, and the holder
// sees it: Held() is false.
//
// They belong to the window, so they live with its run-time: the time-switch tab takes them as the
// shell's tabs do, and the state that the command line shares holds no lock.
#include <atomic>
#include <utility>

#include "platform/ui/runtime/async_timer.h"
#include "platform/ui/runtime/cmt_lock.h"
#include "platform/ui/runtime/ui_thread.h"

// The handles of the two locks (0: not made, or discarded). The window's run (ui::UserInterfaceRun) owns
// them and discards them at its end, so each run, and each test, begins with none made.
struct WindowLockHandles {
  std::atomic<int> lockHandleG{0};     // bus lock
  std::atomic<int> lockPollHandleG{0}; // poll lock (serves events while waiting)
};
// The current window run's.
WindowLockHandles &WinLocks();

// Makes both locks of the current run; false when one of them cannot be made.
[[nodiscard]] bool NewWindowLocks();
// At quit: the current run's locks go with the window.
void DiscardWindowLocks();
// When a run ends: its locks go with it.
void DiscardWindowLocks(WindowLockHandles &locks);

// One take of a lock, given back when the hold ends or at Release(). Movable, so that an exchange that
// runs from one event of the window's thread to a later one can keep it; it is given back on the thread
// that took it.
class [[nodiscard]] LockHold {
public:
  LockHold() = default; // holds nothing
  explicit LockHold(int lock) : mLock(lock), mResult(ui::CmtGetLock(lock)) {}
  LockHold(LockHold &&other) noexcept : mLock(other.mLock), mResult(std::exchange(other.mResult, kNothing)) {}
  LockHold &operator=(LockHold &&other) noexcept {
    if (this != &other) {
      Release();
      mLock = other.mLock;
      mResult = std::exchange(other.mResult, kNothing);
    }
    return *this;
  }
  LockHold(const LockHold &) = delete;
  LockHold &operator=(const LockHold &) = delete;
  ~LockHold() { Release(); }

  [[nodiscard]] bool Held() const { return mResult == ui::LOCK_OK; }
  // LOCK_OK while held, else why the take failed (or that nothing was taken).
  [[nodiscard]] int Result() const { return mResult; }

  void Release() {
    if (Held()) {
      // Fails only for a lock discarded meanwhile (quit), which is then no one's to give back.
      static_cast<void>(ui::CmtReleaseLock(mLock));
    }
    mResult = kNothing;
  }

private:
  static constexpr int kNothing = ui::LOCK_ERR_HANDLE;
  int mLock = 0;
  int mResult = kNothing;
};

[[nodiscard]] inline LockHold TakeBusLock() {
  return LockHold(WinLocks().lockHandleG);
}

[[nodiscard]] inline LockHold TakePollLock() {
  return LockHold(WinLocks().lockPollHandleG);
}

// For refreshes of the window: they keep apart from exchanges on other threads, but the window's thread
// takes nothing, so a refresh there never waits behind an exchange.
[[nodiscard]] inline LockHold TakeBusLockOffWindowThread() {
  return ui::IsUiThread() ? LockHold() : LockHold(WinLocks().lockHandleG);
}

// An exchange that neither the timer's tick nor another exchange may interrupt: the timer's callbacks
// stay off and the bus lock is held for the scope, and both are given back on every way out.
class [[nodiscard]] BusLockWithTimerStopped {
public:
  BusLockWithTimerStopped() {
    ui::SuspendAsyncTimerCallbacks();
    mBus = TakeBusLock();
  }
  ~BusLockWithTimerStopped() {
    mBus.Release();
    ui::ResumeAsyncTimerCallbacks();
  }
  BusLockWithTimerStopped(const BusLockWithTimerStopped &) = delete;
  BusLockWithTimerStopped &operator=(const BusLockWithTimerStopped &) = delete;

  [[nodiscard]] bool Held() const { return mBus.Held(); }

private:
  LockHold mBus;
};
