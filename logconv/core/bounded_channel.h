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
    Update([&] { mClosed = true; });
  }
  void Fail(std::exception_ptr failure) {
    Update([&] { mFailure = std::move(failure); });
  }
  void Abandon() {
    Update([&] { mAbandoned = true; });
  }
  bool Abandoned() {
    const std::lock_guard<std::mutex> guard(mLock);
    return mAbandoned;
  }

protected:
  // Changes the state under the lock and wakes the waiting side.
  template <typename Change> void Update(Change change) {
    {
      const std::lock_guard<std::mutex> guard(mLock);
      change();
    }
    mChanged.notify_all();
  }
  // Waits until `ready` holds, or the hand-over is closed, failed or abandoned.
  template <typename Ready> std::unique_lock<std::mutex> WaitFor(Ready ready) {
    std::unique_lock<std::mutex> guard(mLock);
    mChanged.wait(guard, [&] { return ready() || mClosed || mFailure || mAbandoned; });
    return guard;
  }
  void Notify() { mChanged.notify_all(); }

  std::mutex mLock;
  std::condition_variable mChanged;
  bool mClosed = false;
  bool mAbandoned = false;
  std::exception_ptr mFailure;
};

// A queue of at most `capacity` items: Push waits for room, Pop for an item.
template <typename T> class BoundedChannel : public ChannelEnds {
public:
  explicit BoundedChannel(std::size_t capacity) : mCapacity(capacity) {}

  // False once the taking side has abandoned the channel: the item is not wanted.
  [[nodiscard]] bool Push(T item) {
    {
      std::unique_lock<std::mutex> guard = WaitForRoom();
      if (mAbandoned) {
        return false;
      }
      mItems.push_back(std::move(item));
    }
    Notify();
    return true;
  }
  // The next item; none once the channel is closed and empty or abandoned. What failed the giving
  // side is thrown here once the items given before it are taken.
  std::optional<T> Pop() {
    std::optional<T> item;
    {
      std::unique_lock<std::mutex> guard = WaitFor([&] { return !mItems.empty(); });
      if (mAbandoned) {
        return std::nullopt;
      }
      if (mItems.empty()) {
        if (mFailure) {
          std::rethrow_exception(mFailure);
        }
        return std::nullopt;
      }
      item = std::move(mItems.front());
      mItems.pop_front();
    }
    Notify();
    return item;
  }

private:
  std::unique_lock<std::mutex> WaitForRoom() {
    std::unique_lock<std::mutex> guard(mLock);
    mChanged.wait(guard, [&] { return mAbandoned || mItems.size() < mCapacity; });
    return guard;
  }

  std::size_t mCapacity;
  std::deque<T> mItems;
};

} // namespace sk::logconv
