#pragma once
// The message loop of window mode, on Qt's event loop: bus events posted to its target, deferred calls
// and blocking sends all run on the window's thread in FIFO order.
#include <atomic>
#include <mutex>

#include "platform/events/message_loop.h"
#include "platform/events/message_registry.h"

namespace ui {

class QtMessageLoop final : public sk::events::MessageLoop {
public:
  QtMessageLoop();
  ~QtMessageLoop() override;

  int Run() override;
  void Quit(int code) override;
  void PostDeferredCall(sk::events::DeferredCall call) override;
  uint32_t RegisterMessageCallback(std::string_view name, sk::events::MessageCallback callback) override;
  KVB_HWND Handle() const override { return &mTarget; }
  bool Send(uint32_t message, uint32_t wParam, uint32_t lParam) override;
  bool IsLoopThread() const override;

private:
  static void PostThunk(void *context, uint32_t message, uint32_t wParam, uint32_t lParam);
  bool Deliver(uint32_t message, uint32_t wParam, uint32_t lParam) const;

  KVB_EventTarget mTarget;
  sk::events::MessageRegistry mRegistry;
  std::atomic<bool> mEnded{false};
};

} // namespace ui
