#pragma once
// An event target that only collects what is posted to it, in order. Tests hand it to the bus library
// (or to anything else that posts) and then wait for the next message with a time-out.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "kvb_vov2.h"
#include "platform/events/posted_message.h"

namespace sk::test {

class QueueEventTarget {
public:
  QueueEventTarget();
  QueueEventTarget(const QueueEventTarget &) = delete;
  QueueEventTarget &operator=(const QueueEventTarget &) = delete;

  // The handle to pass where the library expects a window; valid as long as this object lives.
  KVB_HWND Handle() const { return &target_; }

  void Post(const events::PostedMessage &message);

  // The oldest message, waiting up to `timeout` for one to arrive; nothing when none came in time.
  std::optional<events::PostedMessage> WaitNext(std::chrono::milliseconds timeout);
  std::optional<events::PostedMessage> TryNext();
  std::size_t Pending() const;

private:
  static void PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam);

  KVB_EventTarget target_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<events::PostedMessage> queue_;
};

} // namespace sk::test
