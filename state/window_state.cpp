/*
 * Storage for each run's WindowState, and a factory for fresh ones.
 */
#include "state/window_state.h"

RUN_OBJECT_STORAGE(WindowState)

std::shared_ptr<WindowState> OpenWindowState() {
  return std::make_shared<WindowState>();
}
