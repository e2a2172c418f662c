#pragma once
// A few threads of a conversion run that take tasks in the order given. Where the system gives no
// thread, a task runs in the caller's thread when it is given: nothing ever waits for a thread that
// does not exist.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sk::logconv {

using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The processors the calling thread may run on (its affinity, which a user or a container may narrow),
// at least 1: what a run may keep busy.
unsigned AllowedCores();

class WorkPool {
public:
  // Starts up to `threads` threads with `start`, which throws std::system_error when it cannot.
  WorkPool(std::size_t threads, const ThreadStarter &start);
  ~WorkPool(); // runs the tasks still queued, then joins

  WorkPool(const WorkPool &) = delete;
  WorkPool &operator=(const WorkPool &) = delete;

  std::size_t Threads() const { return mThreads.size(); }
  void Submit(std::function<void()> task);

private:
  void Serve();

  std::mutex mLock;
  std::condition_variable mWake;
  std::deque<std::function<void()>> mTasks;
  bool mClosing = false;
  std::vector<std::thread> mThreads;
};

} // namespace sk::logconv
