#include "platform/events/queue_message_loop.h"

#include <utility>

namespace sk::events {

QueueMessageLoop::QueueMessageLoop() : target_{&QueueMessageLoop::PostThunk, this} {}

QueueMessageLoop::~QueueMessageLoop() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  AbandonSendsLocked();
}

void QueueMessageLoop::PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *loop = static_cast<QueueMessageLoop *>(context);
  const PostedMessage posted{message, wParam, lParam};
  loop->Enqueue({[loop, posted] { loop->Deliver(posted); }, nullptr});
}

void QueueMessageLoop::Deliver(const PostedMessage &message) const {
  // Messages nobody registered for are dropped, as a window drops messages it does not know.
  if (const MessageCallback callback = registry_.Find(message.message)) {
    callback(message.wParam, message.lParam);
  }
}

void QueueMessageLoop::Enqueue(Item item) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  changed_.notify_all();
}

int QueueMessageLoop::Run() {
  loopThread_.store(std::this_thread::get_id());
  {
    std::lock_guard lock(mutex_);
    ended_ = false;
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quitRequested_ || !queue_.empty(); });
    if (quitRequested_) {
      break;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    item.run();
    lock.lock();
    if (item.ticket) {
      item.ticket->done = true;
      item.ticket->handled = true;
      changed_.notify_all();
    }
  }
  quitRequested_ = false;
  ended_ = true;
  AbandonSendsLocked();
  loopThread_.store(std::thread::id{});
  return quitCode_;
}

void QueueMessageLoop::AbandonSendsLocked() {
  std::deque<Item> kept;
  for (Item &item : queue_) {
    if (item.ticket) {
      item.ticket->done = true;
    } else {
      kept.push_back(std::move(item));
    }
  }
  queue_ = std::move(kept);
  changed_.notify_all();
}

void QueueMessageLoop::Quit(int code) {
  {
    std::lock_guard lock(mutex_);
    quitRequested_ = true;
    quitCode_ = code;
  }
  changed_.notify_all();
}

void QueueMessageLoop::PostDeferredCall(DeferredCall call) {
  Enqueue({std::move(call), nullptr});
}

uint32_t QueueMessageLoop::RegisterMessageCallback(std::string_view name, MessageCallback callback) {
  return registry_.Register(name, std::move(callback));
}

bool QueueMessageLoop::Send(uint32_t message, uint32_t wParam, uint32_t lParam) {
  const MessageCallback callback = registry_.Find(message);
  if (!callback) {
    return false;
  }
  if (IsLoopThread()) {
    callback(wParam, lParam);
    return true;
  }
  auto ticket = std::make_shared<SendTicket>();
  std::unique_lock lock(mutex_);
  if (ended_) {
    return false;
  }
  queue_.push_back({[callback, wParam, lParam] { callback(wParam, lParam); }, ticket});
  changed_.notify_all();
  changed_.wait(lock, [&ticket] { return ticket->done; });
  return ticket->handled;
}

bool QueueMessageLoop::IsLoopThread() const {
  return loopThread_.load() == std::this_thread::get_id();
}

} // namespace sk::events
