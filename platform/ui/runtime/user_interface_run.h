#pragma once
// The window run-time's state of one run: the loaded panels with their controls and views, the functions
// bound by name, the asynchronous timers, the scripted popup responder and whether the window's loop
// quits. The window module makes one for the window's run and each test gets a fresh one, so nothing of a
// run is left for the next. When it ends, its timers end first (a tick may still reach the panels), then
// its panels, their views on the window's thread, and the window's locks.
//
// What the window installs (its thread, loop, view factory and dialogs) belongs to the window, which may
// outlive a run; the window's end takes the views of the current run with it.
#include <memory>

#include "platform/run/run_object.h"

namespace ui {

struct RunInternals;

class UserInterfaceRun : public RunObject<UserInterfaceRun> {
public:
  UserInterfaceRun();
  explicit UserInterfaceRun(IdleTag tag);
  ~UserInterfaceRun();

  // The run-time's own bookkeeping (run_internals.h).
  RunInternals &Internals() { return *mInternals; }

private:
  std::unique_ptr<RunInternals> mInternals;
};

} // namespace ui

RUN_OBJECT_DECLARE(ui::UserInterfaceRun);

namespace ui {
// A fresh run for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<UserInterfaceRun> OpenUserInterfaceRun();
} // namespace ui
