#pragma once
// The message loop of command-line mode: a plain FIFO of posted messages, deferred calls and sent
// messages, run by whichever thread calls Run. Needs no display.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/events/message_loop.h"
#include "platform/events/message_registry.h"
#include "platform/events/posted_message.h"

namespace sk::events {

class QueueMessageLoop final : public MessageLoop {
public:
  QueueMessageLoop();
  // Threads still waiting in Send must have returned before the loop is destroyed.
  ~QueueMessageLoop() override;
  QueueMessageLoop(const QueueMessageLoop &) = delete;
  QueueMessageLoop &operator=(const QueueMessageLoop &) = delete;

  int Run() override;
  void Quit(int code) override;
  void PostDeferredCall(DeferredCall call) override;
  uint32_t RegisterMessageCallback(std::string_view name, MessageCallback callback) override;
  KVB_HWND Handle() const override { return &mTarget; }
  bool Send(uint32_t message, uint32_t wParam, uint32_t lParam) override;
  bool IsLoopThread() const override;

private:
  struct SendTicket {
    bool done = false;
    bool handled = false;
  };
  struct Item {
    DeferredCall run;
    std::shared_ptr<SendTicket> ticket; // set for a blocking send
  };

  static void PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam);
  void Enqueue(Item item);
  void Deliver(const PostedMessage &message) const;
  void AbandonSendsLocked();

  KVB_EventTarget mTarget;
  MessageRegistry mRegistry;

  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::deque<Item> mQueue;
  bool mQuitRequested = false;
  int mQuitCode = 0;
  bool mEnded = false; // Run has returned: sends no longer wait
  std::atomic<std::thread::id> mLoopThread{};
};

} // namespace sk::events
