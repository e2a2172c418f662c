#pragma once
// The loaded panels and the functions the program registered by name, behind one lock: the run-time's
// own bookkeeping, shared by its files (panels and controls, tab pages, popups). Not for the program.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/runtime/ui.h"

namespace ui {

struct CtrlBinding {
  CtrlCallback callback = nullptr;
  std::string name;
};

struct LoadedPanel {
  int handle = 0;
  int number = 0;
  int parent = 0;
  PanelDescription description;
  std::map<int, std::shared_ptr<ControlModel>> controls;
  std::map<int, CtrlBinding> bindings;
  PanelCallback panelCallback = nullptr;
  std::map<int, Value> attributes;
  bool visible = false;
  bool popup = false;
  int tabHostPanel = 0; // a page of a tab control: where it lives
  int tabHostControl = 0;
  int nextControl = 1000;          // numbers for controls made at run time (tab controls)
  std::unique_ptr<PanelView> view; // created, used and destroyed on the window's thread only
};

struct PanelRegistry {
  // Recursive: a callback run under it may call back into the run-time.
  std::recursive_mutex mutex;
  std::map<int, std::shared_ptr<LoadedPanel>> panels;
  std::map<std::string, CtrlCallback> ctrlCallbacks;
  std::map<std::string, PanelCallback> panelCallbacks;
  std::map<std::string, std::shared_ptr<const UirFile>> files; // by path, loaded once
  std::string lastLoadError;
};

// The current run's.
PanelRegistry &Registry();
std::shared_ptr<LoadedPanel> FindPanel(int handle);

// Tells the window that a control changed. Always deferred, also on the window's thread, so a burst
// of changes (a table of thousands of rows) is shown once.
void Notify(int panel, int control, const std::shared_ptr<ControlModel> &model, Change change);
// Tells the window that a panel's visibility, title, dimming or popup state changed.
void NotifyPanel(int panel);

// Changes a panel under the registry's lock; `work` tells whether the window has anything new to show.
template <typename Work> int WithPanel(int panel, Work &&work) {
  const auto loaded = FindPanel(panel);
  if (!loaded) {
    return UI_ERR_NO_PANEL;
  }
  bool changed = false;
  {
    std::lock_guard lock(Registry().mutex);
    changed = work(*loaded);
  }
  if (changed) {
    NotifyPanel(panel);
  }
  return UI_OK;
}

template <typename Work> int WithControl(int panel, int control, Change change, Work &&work) {
  const auto model = FindControl(panel, control);
  if (!model) {
    return FindPanel(panel) ? UI_ERR_NO_CONTROL : UI_ERR_NO_PANEL;
  }
  const int result = work(*model);
  if (result >= 0) {
    Notify(panel, control, model, change);
  }
  return result;
}

// As WithControl for a write that may leave the control as it was: the window is told only of a change,
// so a refresh that writes what is shown already never disturbs the user's editing.
template <typename Work> int WithControlIfChanged(int panel, int control, Change change, Work &&work) {
  const auto model = FindControl(panel, control);
  if (!model) {
    return FindPanel(panel) ? UI_ERR_NO_CONTROL : UI_ERR_NO_PANEL;
  }
  bool changed = true;
  const int result = work(*model, changed);
  if (result >= 0 && changed) {
    Notify(panel, control, model, change);
  }
  return result;
}

template <typename Work> int ReadControl(int panel, int control, Work &&work) {
  const auto model = FindControl(panel, control);
  if (!model) {
    return FindPanel(panel) ? UI_ERR_NO_CONTROL : UI_ERR_NO_PANEL;
  }
  return work(*model);
}

} // namespace ui
