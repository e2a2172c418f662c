#include "logconv/core/work_pool.h"

#include <system_error>

namespace sk::logconv {

WorkPool::WorkPool(std::size_t threads, const ThreadStarter &start) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.push_back(start([this] { Serve(); }));
    } catch (const std::system_error &) {
      break; // fewer threads; with none, tasks run where they are given
    }
  }
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
  }
  wake_.notify_all();
  for (auto &thread : threads_) {
    thread.join();
  }
}

void WorkPool::Submit(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkPool::Serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return closing_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

} // namespace sk::logconv
