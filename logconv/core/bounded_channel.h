#pragma once
// Hand-overs between the threads of a conversion run. The giving side closes one when all is given
// (or fails it with the exception that stopped it); the taking side abandons one when it wants no
// more. Either wakes whoever waits, so no thread ever waits on a side that has gone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace sk::logconv {

// The ends of a hand-over: what its closing, failing and abandoning share.
class ChannelEnds {
public:
  void Close() {
    Update([&] { closed_ = true; });
  }
  void Fail(std::exception_ptr failure) {
    Update([&] { failure_ = std::move(failure); });
  }
  void Abandon() {
    Update([&] { abandoned_ = true; });
  }
  bool Abandoned() {
    const std::lock_guard<std::mutex> guard(lock_);
    return abandoned_;
  }

protected:
  // Changes the state under the lock and wakes the waiting side.
  template <typename Change> void Update(Change change) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      change();
    }
    changed_.notify_all();
  }
  // Waits until `ready` holds, or the hand-over is closed, failed or abandoned.
  template <typename Ready> std::unique_lock<std::mutex> WaitFor(Ready ready) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return ready() || closed_ || failure_ || abandoned_; });
    return guard;
  }
  void Notify() { changed_.notify_all(); }

  std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

// A queue of at most `capacity` items: Push waits for room, Pop for an item.
template <typename T> class BoundedChannel : public ChannelEnds {
public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

  // False once the taking side has abandoned the channel: the item is not wanted.
  bool Push(T item) {
    {
      std::unique_lock<std::mutex> guard = WaitForRoom();
      if (abandoned_) {
        return false;
      }
      items_.push_back(std::move(item));
    }
    Notify();
    return true;
  }
  // The next item; none once the channel is closed and empty or abandoned. What failed the giving
  // side is thrown here once the items given before it are taken.
  std::optional<T> Pop() {
    std::optional<T> item;
    {
      std::unique_lock<std::mutex> guard = WaitFor([&] { return !items_.empty(); });
      if (abandoned_) {
        return std::nullopt;
      }
      if (items_.empty()) {
        if (failure_) {
          std::rethrow_exception(failure_);
        }
        return std::nullopt;
      }
      item = std::move(items_.front());
      items_.pop_front();
    }
    Notify();
    return item;
  }

private:
  std::unique_lock<std::mutex> WaitForRoom() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return abandoned_ || items_.size() < capacity_; });
    return guard;
  }

  std::size_t capacity_;
  std::deque<T> items_;
};

} // namespace sk::logconv
