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

#include "platform/ui/runtime/ui_thread.h"
#include "platform/ui/runtime/ui_types.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

// Suspension is for all timers at once: a suspend must be able to wait for any running tick.
std::mutex gGateMutex;
std::condition_variable gGateChanged;
bool gSuspended = false;
int gRunningTicks = 0;
thread_local int tCurrentTimer = 0;

struct Timer {
  int id = 0;
  AsyncTimerCallback callback = nullptr;
  void *callbackData = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  double interval = 1.0;
  bool enabled = false;
  int count = -1;
  bool restart = false;
  bool stop = false;
  std::thread thread;

  void Run();
  bool Tick();
};

std::mutex gTableMutex;
std::map<int, std::shared_ptr<Timer>> gTimers;
int gNextId = 1;

std::shared_ptr<Timer> Find(int id) {
  std::lock_guard guard(gTableMutex);
  const auto it = gTimers.find(id);
  return it == gTimers.end() ? nullptr : it->second;
}

Clock::duration ToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Runs one tick unless callbacks are suspended. False when the timer was stopped meanwhile.
bool Timer::Tick() {
  {
    std::lock_guard gate(gGateMutex);
    if (gSuspended) {
      return true;
    }
    ++gRunningTicks;
  }
  callback(id, EVENT_TIMER_TICK, callbackData, 0, 0);
  {
    std::lock_guard gate(gGateMutex);
    --gRunningTicks;
  }
  gGateChanged.notify_all();
  return true;
}

void Timer::Run() {
  tCurrentTimer = id;
  std::unique_lock lock(mutex);
  auto next = Clock::now() + ToDuration(interval);
  while (!stop) {
    if (!enabled) {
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
    if (count > 0) {
      --count;
    }
    if (count == 0) {
      enabled = false;
    }
    lock.unlock();
    Tick();
    lock.lock();
    if (!restart) {
      next = std::max(next + ToDuration(interval), Clock::now());
    }
  }
}

// Threads of timers that discarded themselves from their own tick; joined by a later discard.
std::mutex gGraveyardMutex;
std::vector<std::thread> gGraveyard;

void JoinGraveyard() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(gGraveyardMutex);
    for (auto it = gGraveyard.begin(); it != gGraveyard.end();) {
      if (it->get_id() != std::this_thread::get_id()) {
        finished.push_back(std::move(*it));
        it = gGraveyard.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &thread : finished) {
    thread.join();
  }
}

void StopAndJoin(const std::shared_ptr<Timer> &timer) {
  {
    std::lock_guard lock(timer->mutex);
    timer->stop = true;
  }
  timer->changed.notify_all();
  if (tCurrentTimer == timer->id) {
    // The tick that discards its own timer ends the thread when it returns.
    std::lock_guard lock(gGraveyardMutex);
    gGraveyard.push_back(std::move(timer->thread));
  } else if (timer->thread.joinable()) {
    timer->thread.join();
  }
}

} // namespace

int NewAsyncTimer(double intervalSeconds, int count, int initialState, AsyncTimerCallback callback,
                  void *callbackData) {
  if (callback == nullptr || !(intervalSeconds > 0.0) || count == 0 || count < -1) {
    return ASYNC_ERR_ARGUMENT;
  }
  auto timer = std::make_shared<Timer>();
  timer->callback = callback;
  timer->callbackData = callbackData;
  timer->interval = intervalSeconds;
  timer->count = count;
  timer->enabled = initialState != 0;
  {
    std::lock_guard guard(gTableMutex);
    timer->id = gNextId++;
    gTimers.emplace(timer->id, timer);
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
      timer->count = static_cast<int>(value);
      break;
    default:
      return ASYNC_ERR_ARGUMENT;
    }
    timer->restart = true;
  }
  timer->changed.notify_all();
  return ASYNC_OK;
}

int GetAsyncTimerAttribute(int timerId, int attribute, double *value) {
  const auto timer = Find(timerId);
  if (!timer || value == nullptr) {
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
  std::unique_lock gate(gGateMutex);
  gSuspended = true;
  const int own = tCurrentTimer != 0 ? 1 : 0;
  if (IsUiThread()) {
    // A running tick may itself wait for the window (a popup, a refresh): keep serving it.
    while (!gGateChanged.wait_for(gate, std::chrono::milliseconds(2), [&] { return gRunningTicks <= own; })) {
      gate.unlock();
      ProcessPendingEvents();
      gate.lock();
    }
  } else {
    gGateChanged.wait(gate, [&] { return gRunningTicks <= own; });
  }
  return ASYNC_OK;
}

int ResumeAsyncTimerCallbacks() {
  std::lock_guard gate(gGateMutex);
  gSuspended = false;
  return ASYNC_OK;
}

int DiscardAsyncTimer(int timerId) {
  std::vector<std::shared_ptr<Timer>> victims;
  {
    std::lock_guard guard(gTableMutex);
    if (timerId == -1) {
      for (auto &[id, timer] : gTimers) {
        victims.push_back(timer);
      }
      gTimers.clear();
    } else {
      const auto it = gTimers.find(timerId);
      if (it == gTimers.end()) {
        JoinGraveyard();
        return ASYNC_ERR_ID;
      }
      victims.push_back(it->second);
      gTimers.erase(it);
    }
  }
  for (const auto &timer : victims) {
    StopAndJoin(timer);
  }
  JoinGraveyard();
  return ASYNC_OK;
}

void ResetAsyncTimers() {
  SuspendAsyncTimerCallbacks();
  DiscardAsyncTimer(-1);
  ResumeAsyncTimerCallbacks();
}

} // namespace ui
