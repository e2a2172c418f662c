#include "platform/ui/runtime/ui_thread.h"

#include <memory>
#include <mutex>

namespace ui {
namespace {
std::mutex gHooksMutex;
std::shared_ptr<const UiThreadHooks> gHooks;

std::shared_ptr<const UiThreadHooks> Hooks() {
  std::lock_guard lock(gHooksMutex);
  return gHooks;
}
} // namespace

void SetUiThreadHooks(UiThreadHooks hooks) {
  std::lock_guard lock(gHooksMutex);
  gHooks = std::make_shared<const UiThreadHooks>(std::move(hooks));
}

void ClearUiThreadHooks() {
  std::lock_guard lock(gHooksMutex);
  gHooks.reset();
}

bool IsUiThread() {
  const auto hooks = Hooks();
  return hooks && hooks->isUiThread && hooks->isUiThread();
}

void ProcessPendingEvents() {
  const auto hooks = Hooks();
  if (hooks && hooks->processEvents && hooks->isUiThread && hooks->isUiThread()) {
    hooks->processEvents();
  }
}

bool PostToUiThread(std::function<void()> work) {
  const auto hooks = Hooks();
  return hooks && hooks->postToUi && hooks->postToUi(std::move(work));
}

} // namespace ui
