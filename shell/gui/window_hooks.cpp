#include "shell/gui/window_hooks.h"

#include <utility>

namespace {
// Set at start-up before the timer runs, read by the timer and the user-interface thread afterwards.
WindowHooks gHooks;
} // namespace

void SetWindowHooks(WindowHooks hooks) {
  gHooks = std::move(hooks);
}

const WindowHooks &GetWindowHooks() {
  return gHooks;
}
