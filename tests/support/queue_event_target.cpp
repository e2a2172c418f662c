/*
 * Implements QueueEventTarget. The library calls target_'s post function with this object as
 * context. PostThunk passes that call on to Post, which appends under the mutex and wakes any
 * waiter. WaitNext and TryNext then take messages from the front, oldest first.
 */
#include "tests/support/queue_event_target.h"

namespace sk::test {

using events::PostedMessage;

// target_ holds a pointer back to this object, which is why the object is neither copied nor
// moved.
QueueEventTarget::QueueEventTarget() : target_{&QueueEventTarget::PostThunk, this} {}

void QueueEventTarget::PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  static_cast<QueueEventTarget *>(context)->Post({message, wParam, lParam});
}

void QueueEventTarget::Post(const PostedMessage &message) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
  }
  // Notifying after the lock is released lets a woken waiter take the lock at once.
  arrived_.notify_all();
}

std::optional<PostedMessage> QueueEventTarget::WaitNext(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) {
    return std::nullopt;
  }
  PostedMessage next = queue_.front();
  queue_.pop_front();
  return next;
}

std::optional<PostedMessage> QueueEventTarget::TryNext() {
  // A zero wait still checks the predicate once, so a message already queued is returned.
  return WaitNext(std::chrono::milliseconds(0));
}

std::size_t QueueEventTarget::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

} // namespace sk::test
