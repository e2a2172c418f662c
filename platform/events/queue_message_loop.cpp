/*
 * Runs a FIFO of work items on whichever thread calls Run. Posts through the handle's thunk,
 * deferred calls and cross-thread sends all become items under one mutex and one condition
 * variable. A send from another thread carries a shared ticket and waits until the loop has run
 * its item, or until the loop ends and marks the ticket done without handling it. Quit stops Run
 * before the next item; items without a ticket stay queued for a later Run.
 */
#include "platform/events/queue_message_loop.h"

#include <utility>

namespace sk::events {

QueueMessageLoop::QueueMessageLoop() : mTarget{&QueueMessageLoop::PostThunk, this} {}

QueueMessageLoop::~QueueMessageLoop() {
  std::lock_guard lock(mMutex);
  mEnded = true;
  AbandonSendsLocked();
}

void QueueMessageLoop::PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *loop = static_cast<QueueMessageLoop *>(context);
  const PostedMessage posted{message, wParam, lParam};
  // Posting returns at once and the registry lookup happens only when the loop runs the item, so a
  // callback registered after the post still receives it.
  loop->Enqueue({[loop, posted] { loop->Deliver(posted); }, nullptr});
}

void QueueMessageLoop::Deliver(const PostedMessage &message) const {
  // Messages nobody registered for are dropped, as a window drops messages it does not know.
  if (const MessageCallback callback = mRegistry.Find(message.message)) {
    callback(message.wParam, message.lParam);
  }
}

void QueueMessageLoop::Enqueue(Item item) {
  {
    std::lock_guard lock(mMutex);
    mQueue.push_back(std::move(item));
  }
  mChanged.notify_all();
}

int QueueMessageLoop::Run() {
  mLoopThread.store(std::this_thread::get_id());
  {
    std::lock_guard lock(mMutex);
    mEnded = false;
  }
  std::unique_lock lock(mMutex);
  for (;;) {
    mChanged.wait(lock, [this] { return mQuitRequested || !mQueue.empty(); });
    if (mQuitRequested) {
      break;
    }
    Item item = std::move(mQueue.front());
    mQueue.pop_front();
    // The lock is dropped while the item runs so the item can post, send or quit without
    // deadlocking on the mutex.
    lock.unlock();
    item.run();
    lock.lock();
    // Handled is set only here; a ticket marked done by AbandonSendsLocked makes its sender return
    // false.
    if (item.ticket) {
      item.ticket->done = true;
      item.ticket->handled = true;
      mChanged.notify_all();
    }
  }
  mQuitRequested = false;
  mEnded = true;
  AbandonSendsLocked();
  mLoopThread.store(std::thread::id{});
  return mQuitCode;
}

void QueueMessageLoop::AbandonSendsLocked() {
  std::deque<Item> kept;
  for (Item &item : mQueue) {
    if (item.ticket) {
      item.ticket->done = true;
    } else {
      kept.push_back(std::move(item));
    }
  }
  mQueue = std::move(kept);
  mChanged.notify_all();
}

void QueueMessageLoop::Quit(int code) {
  {
    std::lock_guard lock(mMutex);
    mQuitRequested = true;
    mQuitCode = code;
  }
  mChanged.notify_all();
}

void QueueMessageLoop::PostDeferredCall(DeferredCall call) {
  Enqueue({std::move(call), nullptr});
}

uint32_t QueueMessageLoop::RegisterMessageCallback(std::string_view name, MessageCallback callback) {
  return mRegistry.Register(name, std::move(callback));
}

bool QueueMessageLoop::Send(uint32_t message, uint32_t wParam, uint32_t lParam) {
  const MessageCallback callback = mRegistry.Find(message);
  if (!callback) {
    return false;
  }
  if (IsLoopThread()) {
    callback(wParam, lParam);
    return true;
  }
  auto ticket = std::make_shared<SendTicket>();
  std::unique_lock lock(mMutex);
  if (mEnded) {
    return false;
  }
  mQueue.push_back({[callback, wParam, lParam] { callback(wParam, lParam); }, ticket});
  mChanged.notify_all();
  // Sleeps until Run has executed this item or AbandonSendsLocked has given up on it.
  mChanged.wait(lock, [&ticket] { return ticket->done; });
  return ticket->handled;
}

bool QueueMessageLoop::IsLoopThread() const {
  return mLoopThread.load() == std::this_thread::get_id();
}

} // namespace sk::events
