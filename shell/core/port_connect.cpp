#include "shell/core/port_connect.h"

#include <atomic>
#include <cerrno>

#include "kvb_vov2.h"
#include "platform/events/message_loop.h"
#include "shell/core/shell_bus_api.h"
#include "shell/core/startup.h"

namespace {

// The library posts the reason of a refused open to the port's target before the connect returns; the
// connection's events pass through here to the loop unchanged, and the reason is noted on the way.
struct Relay {
  std::atomic<KVB_HWND> loop{nullptr};
  std::atomic<bool> connecting{false};
  std::atomic<int32_t> openError{0};
};

Relay gRelay;

void Forward(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
  auto *relay = static_cast<Relay *>(context);
  if (wParam == KVB_EVENT_ERROR && relay->connecting.load()) {
    relay->openError.store(static_cast<int32_t>(lParam >> 16));
  }
  const KVB_HWND loop = relay->loop.load();
  if (loop != nullptr && loop->post != nullptr) {
    loop->post(loop->context, message, wParam, lParam);
  }
}

const KVB_EventTarget gRelayTarget{&Forward, &gRelay};

} // namespace

int32_t ConnectPortThrough(int32_t id, KVB_HWND target, uint32_t message) {
  if (target == nullptr) {
    return ShellBus().connectEvent(id, nullptr, message); // refused as the library refuses it
  }
  gRelay.loop.store(target);
  gRelay.openError.store(0);
  gRelay.connecting.store(true);
  const int32_t result = ShellBus().connectEvent(id, &gRelayTarget, message);
  gRelay.connecting.store(false);
  return result;
}

int32_t ConnectPortToLoop(int32_t id) {
  sk::events::MessageLoop *loop = sk::events::CurrentLoop();
  return ConnectPortThrough(id, loop != nullptr ? loop->Handle() : nullptr, MessageNumber());
}

bool LastConnectFoundPortInUse() {
  return gRelay.openError.exchange(0) == EBUSY;
}
