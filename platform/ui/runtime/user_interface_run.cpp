#include "platform/ui/runtime/user_interface_run.h"

#include "platform/ui/runtime/run_internals.h"
#include "platform/ui/runtime/window_locks.h"

RUN_OBJECT_STORAGE(ui::UserInterfaceRun)

namespace ui {

UserInterfaceRun::UserInterfaceRun() : mInternals(std::make_unique<RunInternals>()) {}

UserInterfaceRun::UserInterfaceRun(IdleTag tag)
    : RunObject(tag), mInternals(std::make_unique<RunInternals>()) {}

UserInterfaceRun::~UserInterfaceRun() {
  EndTimers(mInternals->timers);
  EndPanels(mInternals->registry);
  // The locks belong to the window's run: no later run takes one by an old handle.
  DiscardWindowLocks(mInternals->locks);
}

RunInternals &CurrentRun() {
  return UserInterfaceRun::Current().Internals();
}

std::shared_ptr<UserInterfaceRun> OpenUserInterfaceRun() {
  return std::make_shared<UserInterfaceRun>();
}

} // namespace ui
