/*
 * Keeps named recursive locks in a table of integer handles shared by the whole process. Taking a
 * lock records its owner and depth, so a release checks that the calling thread holds it. On the
 * UI thread, a lock made with OPT_TL_PROCESS_EVENTS_WHILE_WAITING is polled with try_lock while
 * pending events are served. Lookups copy a shared_ptr, so a lock discarded meanwhile stays valid
 * for a call already using it.
 */
#include "platform/ui/runtime/cmt_lock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/runtime/ui_thread.h"

namespace ui {
namespace {

struct Lock {
  std::string name;
  int options = 0;
  std::recursive_mutex mutex;
  // Written only by the holder; lets a release by a thread that does not hold the lock fail cleanly.
  std::atomic<std::thread::id> owner{};
  // Counts the holder's nested gets; only the holder changes it.
  int depth = 0;

  void Taken() {
    owner.store(std::this_thread::get_id());
    ++depth;
  }
};

std::mutex gTableMutex;
std::map<int, std::shared_ptr<Lock>> gLocks;
// Handles start at 1 and are never reused.
int gNextHandle = 1;

std::shared_ptr<Lock> Find(int handle) {
  std::lock_guard guard(gTableMutex);
  const auto it = gLocks.find(handle);
  return it == gLocks.end() ? nullptr : it->second;
}

} // namespace

int CmtNewLock(const char *name, int options, int *handle) {
  if (handle == nullptr) {
    return LOCK_ERR_HANDLE;
  }
  auto lock = std::make_shared<Lock>();
  // A null name is stored as empty.
  lock->name = name != nullptr ? name : "";
  lock->options = options;
  std::lock_guard guard(gTableMutex);
  *handle = gNextHandle++;
  gLocks.emplace(*handle, std::move(lock));
  return LOCK_OK;
}

int CmtGetLock(int handle) {
  const auto lock = Find(handle);
  if (!lock) {
    return LOCK_ERR_HANDLE;
  }
  if ((lock->options & OPT_TL_PROCESS_EVENTS_WHILE_WAITING) != 0 && IsUiThread()) {
    // try_lock rather than a timed wait: every sanitizer understands it.
    while (!lock->mutex.try_lock()) {
      ProcessPendingEvents();
      // The 1 ms sleep between attempts keeps the polling from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    lock->mutex.lock();
  }
  lock->Taken();
  return LOCK_OK;
}

int CmtTryToGetLock(int handle, int *obtained) {
  const auto lock = Find(handle);
  if (!lock || obtained == nullptr) {
    return LOCK_ERR_HANDLE;
  }
  *obtained = lock->mutex.try_lock() ? 1 : 0;
  if (*obtained != 0) {
    lock->Taken();
  }
  return LOCK_OK;
}

int CmtReleaseLock(int handle) {
  const auto lock = Find(handle);
  if (!lock) {
    return LOCK_ERR_HANDLE;
  }
  // A thread that never took the lock is refused before unlock, which the mutex would not
  // tolerate.
  if (lock->owner.load() != std::this_thread::get_id() || lock->depth == 0) {
    return LOCK_ERR_NOT_OWNER;
  }
  if (--lock->depth == 0) {
    // Clearing the owner at depth 0 makes a later release by any thread fail until the lock is
    // taken again.
    lock->owner.store(std::thread::id{});
  }
  lock->mutex.unlock();
  return LOCK_OK;
}

int CmtDiscardLock(int handle) {
  std::lock_guard guard(gTableMutex);
  // Erasing drops only the table's reference; calls already holding the lock's pointer keep it
  // alive.
  return gLocks.erase(handle) == 1 ? LOCK_OK : LOCK_ERR_HANDLE;
}

} // namespace ui
