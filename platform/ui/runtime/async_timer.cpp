/*
 * Gives each asynchronous timer a thread that sleeps on a condition variable until its next
 * deadline, an attribute change or a stop, then calls the callback with EVENT_TIMER_TICK. Timers
 * live in the current run's table, keyed by ids unique in the process. The table's gate mutex and
 * runningTicks let Suspend wait for ticks in progress. Threads that cannot join themselves are
 * parked in the graveyard until another thread joins them.
 */
#include "platform/ui/runtime/async_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/runtime/run_internals.h"
#include "platform/ui/runtime/ui_thread.h"
#include "platform/ui/runtime/ui_types.h"

namespace ui {

// Held by shared_ptr in both the table and its own thread, so a timer removed from the table stays
// valid until its thread ends.
struct AsyncTimer {
  AsyncTimerTable *table = nullptr; // of the run that made it, which ends it
  int id = 0;
  AsyncTimerCallback callback = nullptr;
  void *callbackData = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  double interval = 1.0;
  bool enabled = false;
  // -1 is endless; otherwise it counts down the ticks left, and reaching 0 disables the timer.
  int count = -1;
  // Set by the setters: the thread then starts a fresh interval from now instead of ticking.
  bool restart = false;
  bool stop = false;
  std::thread thread;

  void Run();
  bool Tick();
};

namespace {

using Clock = std::chrono::steady_clock;

// An id names one timer for the process's life: an old run's id never reaches a later run's timer.
std::atomic<int> gNextId{1};

// The timer whose tick runs on this thread.
thread_local const AsyncTimer *tCurrentTimer = nullptr;

AsyncTimerTable &Timers() {
  return CurrentRun().timers;
}

// A shared copy, so the timer outlives a concurrent discard while the caller uses it.
std::shared_ptr<AsyncTimer> Find(int id) {
  AsyncTimerTable &timers = Timers();
  std::lock_guard guard(timers.tableMutex);
  const auto it = timers.timers.find(id);
  return it == timers.timers.end() ? nullptr : it->second;
}

Clock::duration ToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// Runs one tick unless callbacks are suspended. False when the timer was stopped meanwhile.
bool AsyncTimer::Tick() {
  {
    // Checked under the gate, so once Suspend has seen runningTicks fall, no new tick can start.
    std::lock_guard gate(table->gateMutex);
    if (table->suspended) {
      // A suspended tick is skipped, not put off; the next deadline is computed as usual.
      return true;
    }
    ++table->runningTicks;
  }
  callback(id, EVENT_TIMER_TICK, callbackData, 0, 0);
  {
    std::lock_guard gate(table->gateMutex);
    --table->runningTicks;
  }
  // Wakes a Suspend that is waiting for runningTicks to fall.
  table->gateChanged.notify_all();
  return true;
}

void AsyncTimer::Run() {
  // Lets StopAndJoin and Suspend recognise calls made from inside this timer's own tick.
  tCurrentTimer = this;
  std::unique_lock lock(mutex);
  // The first tick comes one interval after the thread starts.
  auto next = Clock::now() + ToDuration(interval);
  while (!stop) {
    if (!enabled) {
      // While disabled there is no deadline, only a wait for a setter or a stop.
      changed.wait(lock, [&] { return stop || restart; });
    } else {
      changed.wait_until(lock, next, [&] { return stop || restart; });
    }
    if (stop) {
      break;
    }
    if (restart) {
      restart = false;
      next = Clock::now() + ToDuration(interval);
      continue;
    }
    // With count 2, the first tick leaves 1 and the second leaves 0, which disables the timer; -1
    // is never changed.
    if (count > 0) {
      --count;
    }
    if (count == 0) {
      enabled = false;
    }
    // The callback runs without the timer's mutex, so it can set its own timer's attributes
    // without deadlocking.
    lock.unlock();
    Tick();
    lock.lock();
    // A setter called during the tick has set restart, and the next pass of the loop starts the
    // interval afresh.
    if (!restart) {
      // Deadlines advance by whole intervals from the last one, but never into the past: a tick
      // that overran several intervals is followed by one immediate tick, not a burst.
      next = std::max(next + ToDuration(interval), Clock::now());
    }
  }
}

namespace {

void JoinGraveyard(AsyncTimerTable &timers) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(timers.graveyardMutex);
    for (auto it = timers.graveyard.begin(); it != timers.graveyard.end();) {
      // A thread cannot join itself, so its own entry stays for a later call made on another
      // thread.
      if (it->get_id() != std::this_thread::get_id()) {
        finished.push_back(std::move(*it));
        it = timers.graveyard.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &thread : finished) {
    thread.join();
  }
}

void StopAndJoin(const std::shared_ptr<AsyncTimer> &timer) {
  {
    std::lock_guard lock(timer->mutex);
    timer->stop = true;
  }
  timer->changed.notify_all();
  // Joining its own thread from inside a tick would deadlock, so the thread is parked for a later
  // join.
  if (tCurrentTimer == timer.get()) {
    // The tick that discards its own timer ends the thread when it returns.
    std::lock_guard lock(timer->table->graveyardMutex);
    timer->table->graveyard.push_back(std::move(timer->thread));
  } else if (timer->thread.joinable()) {
    timer->thread.join();
  }
}

int Suspend(AsyncTimerTable &timers) {
  std::unique_lock gate(timers.gateMutex);
  timers.suspended = true;
  // A tick that suspends its own run's table counts itself, or it would wait for its own end.
  const int own = tCurrentTimer != nullptr && tCurrentTimer->table == &timers ? 1 : 0;
  if (IsUiThread()) {
    // A running tick may itself wait for the window (a popup, a refresh): keep serving it.
    while (!timers.gateChanged.wait_for(gate, std::chrono::milliseconds(2),
                                        [&] { return timers.runningTicks <= own; })) {
      gate.unlock();
      ProcessPendingEvents();
      gate.lock();
    }
  } else {
    timers.gateChanged.wait(gate, [&] { return timers.runningTicks <= own; });
  }
  return ASYNC_OK;
}

// -1 takes every timer. The victims are stopped outside the table lock, so ticks still running can
// call Find without deadlocking against the join.
int Discard(AsyncTimerTable &timers, int timerId) {
  std::vector<std::shared_ptr<AsyncTimer>> victims;
  {
    std::lock_guard guard(timers.tableMutex);
    if (timerId == -1) {
      for (auto &[id, timer] : timers.timers) {
        victims.push_back(timer);
      }
      timers.timers.clear();
    } else {
      const auto it = timers.timers.find(timerId);
      if (it == timers.timers.end()) {
        // An unknown id still reaps the parked threads.
        JoinGraveyard(timers);
        return ASYNC_ERR_ID;
      }
      victims.push_back(it->second);
      timers.timers.erase(it);
    }
  }
  for (const auto &timer : victims) {
    StopAndJoin(timer);
  }
  JoinGraveyard(timers);
  return ASYNC_OK;
}

} // namespace

int NewAsyncTimer(double intervalSeconds, int count, int initialState, AsyncTimerCallback callback,
                  void *callbackData) {
  // The negated test also rejects a NaN interval; counts of 0 and below -1 are refused.
  if (callback == nullptr || !(intervalSeconds > 0.0) || count == 0 || count < -1) {
    return ASYNC_ERR_ARGUMENT;
  }
  AsyncTimerTable &timers = Timers();
  auto timer = std::make_shared<AsyncTimer>();
  timer->table = &timers;
  timer->callback = callback;
  timer->callbackData = callbackData;
  timer->interval = intervalSeconds;
  timer->count = count;
  timer->enabled = initialState != 0;
  {
    std::lock_guard guard(timers.tableMutex);
    // The id is taken under the table lock, so ids are in the same order as the timers are added
    // to the table.
    timer->id = gNextId++;
    timers.timers.emplace(timer->id, timer);
  }
  // The thread takes the timer's mutex first thing, so it cannot see its own std::thread half-made.
  std::lock_guard lock(timer->mutex);
  timer->thread = std::thread([timer] { timer->Run(); });
  return timer->id;
}

int SetAsyncTimerAttribute(int timerId, int attribute, double value) {
  const auto timer = Find(timerId);
  if (!timer) {
    return ASYNC_ERR_ID;
  }
  {
    std::lock_guard lock(timer->mutex);
    switch (attribute) {
    case ASYNC_ATTR_INTERVAL:
      if (!(value > 0.0)) {
        return ASYNC_ERR_ARGUMENT;
      }
      timer->interval = value;
      break;
    case ASYNC_ATTR_ENABLED:
      timer->enabled = value != 0.0;
      break;
    case ASYNC_ATTR_COUNT:
      // The value is truncated toward zero.
      timer->count = static_cast<int>(value);
      break;
    default:
      return ASYNC_ERR_ARGUMENT;
    }
    // Any change, even to the same value, restarts the interval from now.
    timer->restart = true;
  }
  timer->changed.notify_all();
  return ASYNC_OK;
}

int GetAsyncTimerAttribute(int timerId, int attribute, double *value) {
  const auto timer = Find(timerId);
  if (!timer || value == nullptr) {
    // An unknown id is reported before a null out pointer.
    return timer ? ASYNC_ERR_ARGUMENT : ASYNC_ERR_ID;
  }
  std::lock_guard lock(timer->mutex);
  switch (attribute) {
  case ASYNC_ATTR_INTERVAL:
    *value = timer->interval;
    return ASYNC_OK;
  case ASYNC_ATTR_ENABLED:
    *value = timer->enabled ? 1.0 : 0.0;
    return ASYNC_OK;
  case ASYNC_ATTR_COUNT:
    *value = timer->count;
    return ASYNC_OK;
  default:
    return ASYNC_ERR_ARGUMENT;
  }
}

int SuspendAsyncTimerCallbacks() {
  return Suspend(Timers());
}

int ResumeAsyncTimerCallbacks() {
  AsyncTimerTable &timers = Timers();
  std::lock_guard gate(timers.gateMutex);
  timers.suspended = false;
  return ASYNC_OK;
}

int DiscardAsyncTimer(int timerId) {
  return Discard(Timers(), timerId);
}

// Suspending first lets ticks in progress end before the threads are stopped and joined.
void EndTimers(AsyncTimerTable &timers) {
  Suspend(timers);
  Discard(timers, -1);
}

} // namespace ui
