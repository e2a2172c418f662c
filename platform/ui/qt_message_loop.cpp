/*
 * Runs the window-mode message loop on Qt's application event loop. Messages posted to the target
 * go through PostThunk into a queued call, which later runs the message's registered callback in
 * Deliver. Send delivers at once on the loop thread. From any other thread it queues the delivery
 * and polls for its result every 50 ms. mEnded, set when exec returns and by the destructor, lets
 * such a waiting Send give up.
 */
#include "platform/ui/qt_message_loop.h"

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <memory>

namespace ui {

// The target hands each posted message to PostThunk with this loop as its context.
QtMessageLoop::QtMessageLoop() : mTarget{&QtMessageLoop::PostThunk, this} {}

QtMessageLoop::~QtMessageLoop() {
  mEnded = true;
}

// May be called on any thread: the callback never runs on the poster's thread, only later on the
// loop thread.
void QtMessageLoop::PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *self = static_cast<QtMessageLoop *>(context);
  self->PostDeferredCall([self, message, wParam, lParam] { self->Deliver(message, wParam, lParam); });
}

// False when no callback is registered for the number, so a sender can tell an unknown message
// from a handled one.
bool QtMessageLoop::Deliver(uint32_t message, uint32_t wParam, uint32_t lParam) const {
  const auto callback = mRegistry.Find(message);
  if (!callback) {
    return false;
  }
  callback(wParam, lParam);
  return true;
}

int QtMessageLoop::Run() {
  mEnded = false;
  // Blocks until Quit's queued exit runs; setting mEnded afterwards releases senders still waiting
  // on other threads.
  const int code = QCoreApplication::exec();
  mEnded = true;
  return code;
}

void QtMessageLoop::Quit(int code) {
  // Queued, so the exit runs on the loop thread after the events already posted ahead of it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void QtMessageLoop::PostDeferredCall(sk::events::DeferredCall call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

uint32_t QtMessageLoop::RegisterMessageCallback(std::string_view name, sk::events::MessageCallback callback) {
  return mRegistry.Register(name, std::move(callback));
}

bool QtMessageLoop::Send(uint32_t message, uint32_t wParam, uint32_t lParam) {
  // On the loop thread a queued call could not run while this thread waits, so the delivery is
  // made directly.
  if (IsLoopThread()) {
    return Deliver(message, wParam, lParam);
  }
  if (mEnded) {
    return false;
  }
  // Shared by the queued call and this waiter, so the promise lives as long as whichever of them
  // holds it longer.
  auto handled = std::make_shared<std::promise<bool>>();
  auto result = handled->get_future();
  PostDeferredCall(
      [this, handled, message, wParam, lParam] { handled->set_value(Deliver(message, wParam, lParam)); });
  // A loop that ends first drops the call with its promise: the waiter then learns it was not handled.
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (mEnded) {
      return false;
    }
  }
  try {
    return result.get();
  } catch (const std::future_error &) {
    return false; // the loop went away with the call still queued
  }
}

bool QtMessageLoop::IsLoopThread() const {
  const auto *app = QCoreApplication::instance();
  // False before the QApplication exists and after it is gone.
  return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace ui
