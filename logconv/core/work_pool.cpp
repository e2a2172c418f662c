/*
 * Runs submitted tasks on a fixed set of threads that share one FIFO deque under mLock. Submit
 * queues a task and wakes one thread; each thread loops in Serve. The destructor sets mClosing,
 * wakes all threads and joins them. With no threads, Submit runs the task inline.
 */
#include "logconv/core/work_pool.h"

#include <algorithm>
#include <sched.h>
#include <system_error>

namespace sk::logconv {

// hardware_concurrency may return 0, hence the floor of 1.
unsigned AllowedCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

WorkPool::WorkPool(std::size_t threads, const ThreadStarter &start) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      mThreads.push_back(start([this] { Serve(); }));
    } catch (const std::system_error &) {
      // Threads already started are kept.
      break; // fewer threads; with none, tasks run where they are given
    }
  }
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard<std::mutex> guard(mLock);
    mClosing = true;
  }
  mWake.notify_all();
  for (auto &thread : mThreads) {
    thread.join();
  }
}

void WorkPool::Submit(std::function<void()> task) {
  if (mThreads.empty()) {
    task();
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(mLock);
    mTasks.push_back(std::move(task));
  }
  mWake.notify_one();
}

void WorkPool::Serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(mLock);
      mWake.wait(guard, [this] { return mClosing || !mTasks.empty(); });
      // A thread exits only when closing and the queue is empty, so queued tasks drain before the
      // join.
      if (mTasks.empty()) {
        return;
      }
      task = std::move(mTasks.front());
      mTasks.pop_front();
    }
    // The task runs outside the lock, so submitting and serving go on meanwhile.
    task();
  }
}

} // namespace sk::logconv
