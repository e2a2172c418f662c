/*
 * Runs each scheduled function on its own std::thread, recorded as a Job in a map keyed by an
 * increasing id. gMutex guards the map and every Job's done and returnValue, and gDone is notified
 * whenever a job finishes. A finished job stays in the map, so its return value can still be read,
 * until CmtWaitForAllThreadPoolFunctions removes and joins it. End callbacks are posted to the
 * window's thread after the result is recorded.
 */
#include "platform/ui/runtime/thread_pool.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ui/runtime/ui_thread.h"

namespace ui {
namespace {

// Held by shared_ptr, so the thread and any waiter keep the job alive after it is erased from the
// map.
struct Job {
  std::thread thread;
  bool done = false;
  int returnValue = 0;
};

std::mutex gMutex;
std::condition_variable gDone;
std::map<int, std::shared_ptr<Job>> gJobs;
// Ids start at 1, and only this counter hands them out.
int gNextId = 1;

std::shared_ptr<Job> Find(int id) {
  std::lock_guard lock(gMutex);
  const auto it = gJobs.find(id);
  return it == gJobs.end() ? nullptr : it->second;
}

// The entry is erased under the lock, but the join happens outside it. The thread locks gMutex to
// record its result, so joining under the lock could wait forever.
void Reap(int id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(gMutex);
    const auto it = gJobs.find(id);
    if (it == gJobs.end()) {
      return;
    }
    job = it->second;
    gJobs.erase(it);
  }
  if (job->thread.joinable()) {
    job->thread.join();
  }
}

} // namespace

int CmtScheduleThreadPoolFunctionAdv(ThreadFunction function, void *functionData, ThreadEndCallback onEnd,
                                     int *threadFunctionId) {
  if (function == nullptr) {
    return -1;
  }
  auto job = std::make_shared<Job>();
  int id = 0;
  // The lock is held until the function returns. A fast job therefore blocks on gMutex before
  // marking itself done, until its entry and job->thread are set.
  std::lock_guard lock(gMutex);
  id = gNextId++;
  gJobs.emplace(id, job);
  try {
    job->thread = std::thread([job, id, function, functionData, onEnd] {
      const int result = function(functionData);
      {
        std::lock_guard done(gMutex);
        job->done = true;
        job->returnValue = result;
      }
      // Every waiter on gDone wakes up and checks its own job's done flag.
      gDone.notify_all();
      if (onEnd != nullptr) {
        // Without a window loop nobody waits for the callback; the job's end is still seen by its waiters.
        (void)PostToUiThread([id, result, functionData, onEnd] { onEnd(id, result, functionData); });
      }
    });
  } catch (const std::system_error &) {
    // No thread to be had: the caller is told, and no job is left that nobody would ever end.
    gJobs.erase(id);
    // This runs with the lock from above still held.
    return -1;
  }
  if (threadFunctionId != nullptr) {
    *threadFunctionId = id;
  }
  return 0;
}

int CmtWaitForThreadPoolFunctionCompletion(int threadFunctionId) {
  const auto job = Find(threadFunctionId);
  if (!job) {
    return -1;
  }
  std::unique_lock lock(gMutex);
  if (IsUiThread()) {
    // On the window's thread, the wait wakes every 2 ms to process pending events with gMutex
    // released. This lets end callbacks and other posted work run while the wait goes on.
    while (!gDone.wait_for(lock, std::chrono::milliseconds(2), [&] { return job->done; })) {
      lock.unlock();
      ProcessPendingEvents();
      lock.lock();
    }
  } else {
    // Other threads block until the job is done. A job's done flag is only ever set to true.
    gDone.wait(lock, [&] { return job->done; });
  }
  return 0;
}

// Returns -1 for an unknown id or a null out-pointer, and -2 while the function is still running.
int CmtGetThreadPoolFunctionReturnValue(int threadFunctionId, int *returnValue) {
  const auto job = Find(threadFunctionId);
  if (!job || returnValue == nullptr) {
    return -1;
  }
  std::lock_guard lock(gMutex);
  if (!job->done) {
    return -2;
  }
  *returnValue = job->returnValue;
  return 0;
}

void CmtWaitForAllThreadPoolFunctions() {
  // The ids are taken as a snapshot; jobs scheduled after it are not waited for.
  std::vector<int> ids;
  {
    std::lock_guard lock(gMutex);
    for (const auto &[id, job] : gJobs) {
      ids.push_back(id);
    }
  }
  for (const int id : ids) {
    Reap(id);
  }
}

} // namespace ui
