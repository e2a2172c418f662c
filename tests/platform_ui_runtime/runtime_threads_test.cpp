/*
 * Exercises the runtime's threading pieces. It covers async timers, recursive thread-owned locks,
 * and a lock whose waiting window thread keeps serving posted work. It also covers popups asked
 * for around a window quit and thread-pool work that reports its end on the window's thread.
 * FakeWindowLoop installs UI thread hooks that name the constructing thread as the window's thread
 * and queue posted work until RunPending runs it. This lets a test decide when window-side work
 * happens. Eventually polls conditions against a deadline because timer and thread timing vary.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ui/runtime/ui.h"
#include "tests/common/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Waits (generously) until the condition holds.
bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5000ms) {
  // Polls every millisecond and tests once more after the deadline, so a condition met right at
  // the end still counts.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// Shared between a timer callback running on the timer's thread and the test thread, hence every
// field is atomic.
struct TickLog {
  std::atomic<int> ticks{0};
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> sleepMs{0};
  std::atomic<double> newInterval{0.0};
  std::atomic<bool> discardSelf{false};
};

// data is the TickLog passed at creation; events other than EVENT_TIMER_TICK are ignored.
int OnTick(int timerId, int event, void *data, int, int) {
  auto &log = *static_cast<TickLog *>(data);
  if (event != EVENT_TIMER_TICK) {
    return 0;
  }
  // A running count above 0 on entry means another tick of the same timer is still inside the
  // callback, which counts as an overlap.
  if (log.running.fetch_add(1) != 0) {
    ++log.overlaps;
  }
  if (log.newInterval.load() > 0.0) {
    // exchange clears the request while reading it, so the interval is changed only once, on the
    // first tick.
    SetAsyncTimerAttribute(timerId, ASYNC_ATTR_INTERVAL, log.newInterval.exchange(0.0));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(log.sleepMs.load()));
  ++log.ticks;
  --log.running;
  if (log.discardSelf.load()) {
    // Discards its own timer from inside the callback, after the tick was counted.
    DiscardAsyncTimer(timerId);
  }
  return 0;
}

TEST(AsyncTimer, CreatedDisabledTicksOnlyOnceEnabled) {
  TickLog log;
  // Arguments: interval in seconds (5 ms), tick count with -1 for unlimited, initial enabled state
  // (0 means off), callback and its data.
  const int timer = NewAsyncTimer(0.005, -1, 0, OnTick, &log);
  ASSERT_GT(timer, 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.ticks.load(), 0);
  SetAsyncTimerAttribute(timer, ASYNC_ATTR_ENABLED, 1);
  EXPECT_TRUE(Eventually([&] { return log.ticks.load() >= 3; }));
  DiscardAsyncTimer(timer);
}

TEST(AsyncTimer, TicksNeverOverlapEvenWhenSlowerThanTheInterval) {
  TickLog log;
  log.sleepMs = 15;
  // Each tick sleeps 15 ms against a 1 ms interval, so the timer must hold each tick until the
  // previous one returns.
  const int timer = NewAsyncTimer(0.001, -1, 1, OnTick, &log);
  EXPECT_TRUE(Eventually([&] { return log.ticks.load() >= 4; }));
  DiscardAsyncTimer(timer);
  EXPECT_EQ(log.overlaps.load(), 0);
}

TEST(AsyncTimer, SuspendWaitsForTheRunningTickAndStopsTicks) {
  TickLog log;
  log.sleepMs = 100;
  const int timer = NewAsyncTimer(0.001, -1, 1, OnTick, &log);
  // Waits until a 100 ms tick is actually running, so suspend has a tick in progress to wait for.
  ASSERT_TRUE(Eventually([&] { return log.running.load() == 1; }));
  SuspendAsyncTimerCallbacks();
  EXPECT_EQ(log.running.load(), 0) << "suspend returned while a tick was still running";
  const int after = log.ticks.load();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(log.ticks.load(), after);
  // The sleep is cleared before resuming so later ticks finish quickly.
  log.sleepMs = 0;
  ResumeAsyncTimerCallbacks();
  EXPECT_TRUE(Eventually([&] { return log.ticks.load() > after; }));
  DiscardAsyncTimer(timer);
}

TEST(AsyncTimer, IntervalChangedFromInsideATickTakesEffect) {
  TickLog log;
  log.newInterval = 0.002;
  // Starts at 50 ms; the first tick switches the interval to 2 ms.
  const int timer = NewAsyncTimer(0.05, -1, 1, OnTick, &log);
  EXPECT_TRUE(Eventually([&] { return log.ticks.load() >= 10; }, 3000ms))
      << "at 50 ms ten ticks would take half a second; at 2 ms they come fast";
  double interval = 0;
  GetAsyncTimerAttribute(timer, ASYNC_ATTR_INTERVAL, &interval);
  EXPECT_DOUBLE_EQ(interval, 0.002);
  DiscardAsyncTimer(timer);
}

TEST(AsyncTimer, CountLimitsTheTicksAndDiscardFromATickDoesNotHang) {
  TickLog counted;
  // A count of 3 stops after three ticks, checked again 30 ms later, about thirty intervals on.
  const int limited = NewAsyncTimer(0.001, 3, 1, OnTick, &counted);
  EXPECT_TRUE(Eventually([&] { return counted.ticks.load() == 3; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(counted.ticks.load(), 3);
  DiscardAsyncTimer(limited);

  TickLog self;
  self.discardSelf = true;
  const int timer = NewAsyncTimer(0.001, -1, 1, OnTick, &self);
  EXPECT_TRUE(Eventually([&] { return self.ticks.load() == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(self.ticks.load(), 1);
  // The self-discarded id no longer resolves, so setting an attribute on it fails with
  // ASYNC_ERR_ID.
  EXPECT_EQ(SetAsyncTimerAttribute(timer, ASYNC_ATTR_ENABLED, 1), ASYNC_ERR_ID);
  DiscardAsyncTimer(-1); // joins what is left of the self-discarded timer
}

// Two gets on one thread need two releases; a third release fails because the thread no longer
// owns the lock.
TEST(Locks, RecursiveAndOwnedByTheTakingThread) {
  int lock = 0;
  ASSERT_EQ(CmtNewLock(nullptr, 0, &lock), LOCK_OK);
  ASSERT_EQ(CmtGetLock(lock), LOCK_OK);
  ASSERT_EQ(CmtGetLock(lock), LOCK_OK);
  int obtained = -1;
  int released = 0;
  std::thread other([&] {
    // The call itself succeeds while obtained reports 0, because the main thread holds the lock.
    EXPECT_EQ(CmtTryToGetLock(lock, &obtained), LOCK_OK);
    released = CmtReleaseLock(lock);
  });
  other.join();
  EXPECT_EQ(obtained, 0);
  EXPECT_EQ(released, LOCK_ERR_NOT_OWNER) << "a thread that does not hold the lock cannot release it";
  EXPECT_EQ(CmtReleaseLock(lock), LOCK_OK);
  EXPECT_EQ(CmtReleaseLock(lock), LOCK_OK);
  EXPECT_EQ(CmtReleaseLock(lock), LOCK_ERR_NOT_OWNER);
  EXPECT_EQ(CmtDiscardLock(lock), LOCK_OK);
  // A discarded handle is refused with LOCK_ERR_HANDLE.
  EXPECT_EQ(CmtGetLock(lock), LOCK_ERR_HANDLE);
}

// A stand-in for the window's loop: a queue served by the test thread, which is the "window's thread".
class FakeWindowLoop {
public:
  // Records the constructing thread's id as the window's thread; the hooks are process-wide and
  // the destructor removes them.
  FakeWindowLoop() {
    const auto self = std::this_thread::get_id();
    SetUiThreadHooks(UiThreadHooks{[self] { return std::this_thread::get_id() == self; },
                                   [this] { RunPending(); },
                                   [this](std::function<void()> work) {
                                     // Posts may come from any thread, hence the mutex; returning
                                     // true tells the poster the work was accepted.
                                     std::lock_guard lock(mMutex);
                                     mQueue.push_back(std::move(work));
                                     return true;
                                   }});
  }
  ~FakeWindowLoop() { ClearUiThreadHooks(); }
  size_t Queued() {
    std::lock_guard lock(mMutex);
    return mQueue.size();
  }
  // The queue is swapped out under the lock and run unlocked, so a job can post more work without
  // deadlocking; that work waits for the next call.
  void RunPending() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mMutex);
      work.swap(mQueue);
    }
    for (auto &item : work) {
      item();
    }
  }

private:
  std::mutex mMutex;
  std::deque<std::function<void()>> mQueue;
};

TEST(Locks, TheWindowThreadKeepsServingEventsWhileItWaits) {
  FakeWindowLoop loop;
  int lock = 0;
  // With OPT_TL_PROCESS_EVENTS_WHILE_WAITING, a get on the window's thread is expected to run
  // posted work while it waits.
  ASSERT_EQ(CmtNewLock(nullptr, OPT_TL_PROCESS_EVENTS_WHILE_WAITING, &lock), LOCK_OK);
  std::atomic<bool> served{false};
  std::atomic<bool> holding{false};
  // The holder keeps the lock until the window has run its posted work: without event processing
  // during the wait this would never end.
  std::thread holder([&] {
    EXPECT_EQ(CmtGetLock(lock), LOCK_OK);
    holding = true;
    // If posting fails, the failure is recorded and served is set so the holder does not spin
    // forever.
    if (!PostToUiThread([&] { served = true; })) {
      ADD_FAILURE() << "no window loop to post to";
      served = true;
    }
    while (!served.load()) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(CmtReleaseLock(lock), LOCK_OK);
  });
  while (!holding.load()) {
    std::this_thread::sleep_for(1ms);
  }
  // This thread is the window's thread, so the wait must run the posted job; otherwise the holder
  // never releases.
  EXPECT_EQ(CmtGetLock(lock), LOCK_OK);
  EXPECT_TRUE(served.load());
  EXPECT_EQ(CmtReleaseLock(lock), LOCK_OK);
  holder.join();
  CmtDiscardLock(lock);
}

// A thread that asks the window for a popup must not wait for a window that has quit: the shutdown
// waits for that thread. Popups asked for, and not yet begun, when the window quits never show.
class QuittingWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // Counts each popup shown and can run duringPopup while one is showing; a confirm answers 1,
    // everything else 0.
    SetPopupBackend([this](const PopupRequest &request) {
      ++shown;
      if (duringPopup) {
        duringPopup();
      }
      return PopupAnswer{request.kind == PopupRequest::Kind::Confirm ? 1 : 0, {}};
    });
    // A loop backend whose callables return 0 and ignore their argument is installed here and
    // cleared again in TearDown.
    SetLoopBackend(LoopBackend{[] { return 0; }, [](int) {}});
  }
  void TearDown() override {
    SetPopupBackend(nullptr);
    SetLoopBackend(LoopBackend{});
  }
  // Built with the fixture, before the test body runs, so the test thread becomes the window's
  // thread.
  FakeWindowLoop loop;
  std::atomic<int> shown{0};
  std::function<void()> duringPopup;
};

TEST_F(QuittingWindow, APopupStillToComeIsTurnedDownAndNeverShown) {
  std::atomic<int> answer{-1};
  std::thread asker([&] { answer = ConfirmPopup("t", "waits for the window"); });
  // The request is queued; the window quits before it serves it.
  ASSERT_TRUE(Eventually([&] { return loop.Queued() == 1; }));
  // The window quits while the request still sits unserved, so the asker must be released with 0.
  QuitUserInterface(0);
  asker.join();
  EXPECT_EQ(answer.load(), 0) << "turned down";
  // Serving the queue after the quit must not show the dropped request.
  loop.RunPending();
  EXPECT_EQ(shown.load(), 0);
  // Asked for after the quit: turned down at once.
  std::thread late([&] { answer = ConfirmPopup("t", "too late"); });
  late.join();
  EXPECT_EQ(answer.load(), 0);
  loop.RunPending();
  EXPECT_EQ(shown.load(), 0);
}

TEST_F(QuittingWindow, APopupThatShowsWhenTheWindowQuitsIsWaitedForWithItsAnswer) {
  // The popup quits the window while it is showing; the asker is still expected to receive that
  // popup's answer, 1.
  duringPopup = [] { QuitUserInterface(0); };
  std::atomic<int> answer{-1};
  std::thread asker([&] { answer = ConfirmPopup("t", "shows"); });
  // The test thread serves the loop itself until the popup has been shown.
  ASSERT_TRUE(Eventually([&] {
    loop.RunPending();
    return shown.load() == 1;
  }));
  asker.join();
  EXPECT_EQ(answer.load(), 1);
}

// Written by OnEnd on the window's thread and polled by the test, hence atomic.
std::atomic<int> gEndCalls{0};
std::atomic<int> gEndValue{0};
int Work(void *data) {
  return *static_cast<int *>(data) * 2;
}
void OnEnd(int, int value, void *) {
  gEndValue = value;
  ++gEndCalls;
}

TEST(ThreadPool, RunsOffTheWindowThreadAndReportsItsEndThere) {
  FakeWindowLoop loop;
  int input = 21;
  int id = 0;
  // Work doubles 21 on a pool thread; id receives the function's id, used to wait for it and fetch
  // its return value, 42.
  ASSERT_EQ(CmtScheduleThreadPoolFunctionAdv(Work, &input, OnEnd, &id), 0);
  ASSERT_EQ(CmtWaitForThreadPoolFunctionCompletion(id), 0);
  int value = 0;
  EXPECT_EQ(CmtGetThreadPoolFunctionReturnValue(id, &value), 0);
  EXPECT_EQ(value, 42);
  // OnEnd is expected only once the loop is served, because it runs on the window's thread.
  EXPECT_TRUE(Eventually([&] {
    loop.RunPending();
    return gEndCalls.load() == 1;
  }));
  EXPECT_EQ(gEndValue.load(), 42);
  CmtWaitForAllThreadPoolFunctions();
}

#if !defined(SK_SANITIZER_BUILD)
// In a child process: 0 when, without a thread to be had, the work is refused with a result (instead of
// an exception that ends the program) and no job is left to wait for.
int ScheduleWithoutAThread() {
  // If Holds reports false, the thread limit could not be set up, and 3 is returned.
  const sk::test::NoRoomForAnotherThread noRoom;
  if (!noRoom.Holds()) {
    return 3;
  }
  int input = 21;
  int id = -7;
  // A non-negative result means the work was accepted, reported as 1.
  if (CmtScheduleThreadPoolFunctionAdv(Work, &input, OnEnd, &id) >= 0) {
    return 1;
  }
  CmtWaitForAllThreadPoolFunctions();
  // An untouched id and no end callback mean no job was started; anything else is reported as 2.
  return id == -7 && gEndCalls.load() == 0 ? 0 : 2;
}
#endif

TEST(ThreadPool, WithoutAThreadToBeHadTheWorkIsRefused) {
#if defined(SK_SANITIZER_BUILD)
  GTEST_SKIP() << "a sanitizer's address space cannot be limited";
#else
  // The threadsafe style re-runs the test binary for the child instead of forking a process that
  // already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit ends the child at once with the helper's code, skipping destructors and atexit handlers;
  // only code 0 passes.
  EXPECT_EXIT(std::_Exit(ScheduleWithoutAThread()), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
} // namespace ui
