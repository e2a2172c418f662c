#include "platform/ui/runtime/ui_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/runtime/run_internals.h"

namespace ui {
namespace {
std::mutex gHooksMutex;
std::shared_ptr<const UiThreadHooks> gHooks;

std::shared_ptr<const UiThreadHooks> Hooks() {
  std::lock_guard lock(gHooksMutex);
  return gHooks;
}

// Work that another thread waits for on the window's thread. Once the window quits, work not yet
// begun never runs and nobody waits for it: a thread that asks for a popup then must not hold the
// shutdown that waits for that thread.
enum class WorkPhase { Queued, Running, Done, Abandoned };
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

bool RunOnUiAndWait(const std::function<void()> &work) {
  if (IsUiThread()) {
    work();
    return true;
  }
  auto phase = std::make_shared<WorkPhase>(WorkPhase::Queued);
  const std::shared_ptr<UiWaits> waits = CurrentRun().waits;
  {
    std::lock_guard lock(waits->mutex);
    if (waits->quitting) {
      return false;
    }
  }
  if (!PostToUiThread([work, phase, waits] {
        {
          std::lock_guard lock(waits->mutex);
          if (*phase == WorkPhase::Abandoned) {
            return;
          }
          *phase = WorkPhase::Running;
        }
        work();
        std::lock_guard lock(waits->mutex);
        *phase = WorkPhase::Done;
        waits->done.notify_all();
      })) {
    return false;
  }
  std::unique_lock lock(waits->mutex);
  // Work that has begun is waited for: the quit ends a popup's own loop as well.
  waits->done.wait(
      lock, [&] { return *phase == WorkPhase::Done || (*phase == WorkPhase::Queued && waits->quitting); });
  if (*phase == WorkPhase::Done) {
    return true;
  }
  *phase = WorkPhase::Abandoned;
  return false;
}

void SetUiQuitting(bool quitting) {
  UiWaits &waits = *CurrentRun().waits;
  std::lock_guard lock(waits.mutex);
  waits.quitting = quitting;
  waits.done.notify_all();
}

} // namespace ui
