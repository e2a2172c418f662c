/*
 * Carries change notices from control models to the window. Notify records the change in the
 * model's pending mask and, on the first change of a burst, posts a refresh through
 * PostToUiThread; RefreshNow then takes every pending bit at once and hands them to the panel's
 * view.
 */
#include "platform/ui/runtime/panel_registry.h"

#include "platform/ui/runtime/run_internals.h"

namespace ui {
namespace {

void RefreshNow(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return;
  }
  // The model is looked up under the registry's lock and its pending bits are taken afterwards; if
  // the panel or control is gone, those bits stay pending.
  std::shared_ptr<ControlModel> model;
  {
    std::lock_guard lock(Registry().mutex);
    const auto it = panel->controls.find(control);
    if (it == panel->controls.end()) {
      return;
    }
    model = it->second;
  }
  const unsigned changes = model->TakePending();
  if (panel->view && changes != 0) {
    panel->view->Refresh(control, changes);
  }
}

} // namespace

PanelRegistry &Registry() {
  return CurrentRun().registry;
}

std::shared_ptr<LoadedPanel> FindPanel(int handle) {
  std::lock_guard lock(Registry().mutex);
  const auto it = Registry().panels.find(handle);
  return it == Registry().panels.end() ? nullptr : it->second;
}

void Notify(int panelHandle, int control, const std::shared_ptr<ControlModel> &model, Change change) {
  // Only the change that finds the mask empty posts a refresh; later changes are picked up by that
  // refresh. If posting fails, the bits are cleared so the next change posts again.
  if (model->MarkPending(change)) {
    if (!PostToUiThread([panelHandle, control] { RefreshNow(panelHandle, control); })) {
      model->TakePending(); // no window: nothing to show
    }
  }
}

void NotifyPanel(int panelHandle) {
  // Without a window there is nothing to show.
  (void)PostToUiThread([panelHandle] {
    const auto panel = FindPanel(panelHandle);
    if (panel && panel->view) {
      panel->view->PanelChanged();
    }
  });
}

} // namespace ui
