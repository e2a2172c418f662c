#pragma once
// The main program's message loop: what the user-interface thread runs. Bus events arrive as messages
// posted to the loop's event target and are handed to the callback registered for their number;
// deferred calls and blocking sends run on the loop thread in the same FIFO order. Command-line mode
// uses QueueMessageLoop (no display); the window uses a loop on the GUI toolkit's event loop.
#include <cstdint>
#include <functional>
#include <string_view>

#include "kvb_vov2.h"

namespace sk::events {

// Handler of one registered message: receives the message's two words on the loop thread.
using MessageCallback = std::function<void(uint32_t wParam, uint32_t lParam)>;
using DeferredCall = std::function<void()>;

class MessageLoop {
public:
  virtual ~MessageLoop() = default;

  // Runs the loop on the calling thread (which becomes the loop thread) until Quit; returns Quit's code.
  virtual int Run() = 0;
  // Ends Run after the item being handled; callable from any thread.
  virtual void Quit(int code) = 0;

  // Queues a call for the loop thread; never runs it in the caller's thread.
  virtual void PostDeferredCall(DeferredCall call) = 0;

  // Registers a message by name and the callback for it. The same name always yields the same number;
  // registering it again replaces the callback. Returns 0 when no number can be given.
  virtual uint32_t RegisterMessageCallback(std::string_view name, MessageCallback callback) = 0;

  // The loop's event target: what the bus library posts to. Lives as long as the loop.
  virtual KVB_HWND Handle() const = 0;

  // Delivers a message to its callback on the loop thread and returns once the callback has run. From
  // the loop thread itself the callback runs at once. Returns false when the message was not handled:
  // no callback for it, or the loop ended before it came to the message.
  virtual bool Send(uint32_t message, uint32_t wParam, uint32_t lParam) = 0;

  virtual bool IsLoopThread() const = 0;
};

// The program's one loop, set at start-up by main, for the modules that post or send to it.
MessageLoop *CurrentLoop();
void SetCurrentLoop(MessageLoop *loop);

} // namespace sk::events
