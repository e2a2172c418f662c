/*
 * Loads panels from resource files into the current run's registry. Each file is parsed once and
 * cached by its resolved path. Each panel gets a process-wide handle, a ControlModel per described
 * control with its initial attributes, and bindings to callbacks registered by name.
 * Registry().mutex guards panels, controls, bindings, callbacks and cached files; the window's
 * view factory and loop backend are guarded by gWindowMutex. Views are created and destroyed on
 * the window's thread through RunOnUiAndWait, after the registry lock is released, and children's
 * views end before their parents'. The rest are control value and attribute accessors, event
 * dispatch to the bound callbacks, and the entry points to the window loop.
 */
#include "platform/ui/runtime/ui.h"

#include "platform/ui/runtime/panel_registry.h"
#include "platform/ui/runtime/run_internals.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace ui {
namespace {

// A handle names one panel for the process's life: an old run's handle never reaches a later run's panel.
std::atomic<int> gNextHandle{1};

// Installed by the window, which may outlive a run.
std::mutex gWindowMutex;
// Guarded by gWindowMutex; empty until the window installs one.
ViewFactory gViewFactory;
// Guarded by gWindowMutex; its run and quit may each be empty.
LoopBackend gLoop;

// A panel's children before the panel, as a discard takes them: a parent's view may own its children's.
std::vector<std::shared_ptr<LoadedPanel>> ChildrenFirst(const PanelRegistry &registry) {
  // Counts parent links until a link is 0 or names a panel that is not in the registry. A
  // top-level panel has depth 0, and a child of a top-level panel has depth 1.
  const auto depth = [&](const LoadedPanel &panel) {
    int levels = 0;
    for (int parent = panel.parent; parent != 0; ++levels) {
      const auto it = registry.panels.find(parent);
      parent = it == registry.panels.end() ? 0 : it->second->parent;
    }
    return levels;
  };
  std::vector<std::pair<int, std::shared_ptr<LoadedPanel>>> byDepth;
  for (const auto &[handle, panel] : registry.panels) {
    byDepth.emplace_back(depth(*panel), panel);
  }
  // Deepest first; the stable sort keeps panels of equal depth in the map's handle order.
  std::stable_sort(byDepth.begin(), byDepth.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::shared_ptr<LoadedPanel>> panels;
  for (auto &[levels, panel] : byDepth) {
    panels.push_back(std::move(panel));
  }
  return panels;
}

// Views live on the window's thread; without a window loop nothing else can run them.
void EndViews(const std::vector<std::shared_ptr<LoadedPanel>> &panels) {
  const auto end = [&] {
    for (const auto &panel : panels) {
      panel->view.reset();
    }
  };
  // If RunOnUiAndWait reports false, the views are reset on the calling thread instead.
  if (!RunOnUiAndWait(end)) {
    end();
  }
}

// The cache key is the resolved path, so two names that resolve to one file share one parse. A
// failed parse is not cached and is tried again on the next load. The lock is held across the
// parse, so one path is never parsed twice at once.
std::shared_ptr<const UirFile> LoadFileCached(const std::string &fileName, std::string &error) {
  const std::string path = FindResourceFile(fileName);
  if (path.empty()) {
    error = ResourceNotFoundText(fileName);
    return nullptr;
  }
  std::lock_guard lock(Registry().mutex);
  const auto it = Registry().files.find(path);
  if (it != Registry().files.end()) {
    return it->second;
  }
  auto loaded = LoadUirFile(path);
  if (const auto *failure = std::get_if<UirError>(&loaded)) {
    error = failure->message;
    return nullptr;
  }
  auto file = std::make_shared<const UirFile>(std::get<UirFile>(std::move(loaded)));
  Registry().files.emplace(path, file);
  return file;
}

// The resource's attribute keys and the attributes they set, with how their text reads.
enum class AttributeText { Integer, Number, Mode };
struct ResourceAttribute {
  const char *key;
  int attribute;
  AttributeText text;
};
// Each key found in a control's attributes sets its attribute, in this table's order.
constexpr ResourceAttribute kResourceAttributes[] = {
    {"dimmed", ATTR_DIMMED, AttributeText::Integer},
    {"visible", ATTR_VISIBLE, AttributeText::Integer},
    {"mode", ATTR_CTRL_MODE, AttributeText::Mode},
    {"min", ATTR_MIN_VALUE, AttributeText::Number},
    {"max", ATTR_MAX_VALUE, AttributeText::Number},
    {"precision", ATTR_PRECISION, AttributeText::Integer},
    {"maxlength", ATTR_MAX_LENGTH, AttributeText::Integer},
    {"password", ATTR_PASSWORD_MODE, AttributeText::Integer},
    {"interval", ATTR_INTERVAL, AttributeText::Number},
    {"enabled", ATTR_ENABLED, AttributeText::Integer},
    {"oncolor", ATTR_ON_COLOR, AttributeText::Integer},
    {"offcolor", ATTR_OFF_COLOR, AttributeText::Integer},
    {"pencolor", ATTR_PEN_COLOR, AttributeText::Integer},
};

// Number parses with strtod, so "2.5" gives 2.5. Mode gives indicator only for "indicator" and hot
// for any other text. Integer parses with base 0, so "0x10" gives 16 and "010" gives 8. Text that
// does not parse gives 0.
Value AttributeValue(AttributeText kind, const std::string &text) {
  switch (kind) {
  case AttributeText::Number:
    return std::strtod(text.c_str(), nullptr);
  case AttributeText::Mode:
    return int64_t{text == "indicator" ? CTRL_MODE_INDICATOR : CTRL_MODE_HOT};
  case AttributeText::Integer:
    break;
  }
  return int64_t{std::strtoll(text.c_str(), nullptr, 0)};
}

void ApplyInitialAttributes(ControlModel &model, const ControlDescription &control) {
  // The label is set for every control, even when it is empty.
  model.SetAttribute(ATTR_LABEL_TEXT, control.label);
  for (const auto &[key, attribute, kind] : kResourceAttributes) {
    if (const auto it = control.attributes.find(key); it != control.attributes.end()) {
      model.SetAttribute(attribute, AttributeValue(kind, it->second));
    }
  }
  for (const auto &item : control.items) {
    model.InsertItem(-1, item.label, item.value);
  }
  if (control.kind == ControlKind::Table) {
    // Columns and rows are numbered from 1, so column c of the description becomes column c + 1.
    model.InsertColumns(1, static_cast<int>(control.columns.size()));
    for (size_t c = 0; c < control.columns.size(); ++c) {
      model.SetColumnLabel(static_cast<int>(c) + 1, control.columns[c]);
    }
    if (control.rows > 0) {
      model.InsertRows(1, control.rows);
    }
  }
  // The initial value is applied last, after the limits, items, columns and rows are in place.
  if (const auto it = control.attributes.find("value"); it != control.attributes.end()) {
    if (control.kind == ControlKind::Numeric) {
      // Only Numeric controls parse their value as a number; all others get the text as it stands.
      model.SetValue(AttributeValue(AttributeText::Number, it->second));
    } else {
      model.SetValue(it->second);
    }
  }
}

} // namespace

// Registering a name again replaces the earlier callback. Bindings copy the function at load time,
// so only panels loaded afterwards see the change.
void RegisterCtrlCallback(const std::string &name, CtrlCallback callback) {
  std::lock_guard lock(Registry().mutex);
  Registry().ctrlCallbacks[name] = callback;
}

void RegisterPanelCallback(const std::string &name, PanelCallback callback) {
  std::lock_guard lock(Registry().mutex);
  Registry().panelCallbacks[name] = callback;
}

// A name counts if it is registered as either a control or a panel callback.
bool IsCallbackRegistered(const std::string &name) {
  std::lock_guard lock(Registry().mutex);
  return Registry().ctrlCallbacks.count(name) != 0 || Registry().panelCallbacks.count(name) != 0;
}

// Returns the new panel's handle, or an error code. lastLoadError is set when the file, the panel
// or a callback is missing, but not when the parent is.
int LoadPanel(int parentPanel, const std::string &fileName, int panelNumber) {
  std::string error;
  const auto file = LoadFileCached(fileName, error);
  if (!file) {
    std::lock_guard lock(Registry().mutex);
    Registry().lastLoadError = error;
    return UI_ERR_FILE;
  }
  const PanelDescription *description = file->Panel(panelNumber);
  if (description == nullptr) {
    std::lock_guard lock(Registry().mutex);
    Registry().lastLoadError = fileName + " has no panel " + std::to_string(panelNumber);
    return UI_ERR_NOT_IN_FILE;
  }
  // A parent of 0 makes a top-level panel; any other parent must already be loaded.
  if (parentPanel != 0 && !FindPanel(parentPanel)) {
    return UI_ERR_NO_PANEL;
  }
  auto panel = std::make_shared<LoadedPanel>();
  panel->number = panelNumber;
  panel->parent = parentPanel;
  panel->description = *description;
  panel->attributes[ATTR_TITLE] = description->title;
  {
    // Every callback name is resolved before the panel is registered, so a missing function stops
    // the load with nothing added to the registry.
    std::lock_guard lock(Registry().mutex);
    if (!description->callback.empty()) {
      const auto it = Registry().panelCallbacks.find(description->callback);
      if (it == Registry().panelCallbacks.end()) {
        Registry().lastLoadError =
            "panel " + std::to_string(panelNumber) + ": no function " + description->callback;
        return UI_ERR_NO_CALLBACK;
      }
      panel->panelCallback = it->second;
    }
    for (const auto &control : description->controls) {
      auto model = std::make_shared<ControlModel>(control.number, control.kind);
      ApplyInitialAttributes(*model, control);
      CtrlBinding binding;
      binding.name = control.callback;
      if (!control.callback.empty()) {
        const auto it = Registry().ctrlCallbacks.find(control.callback);
        if (it == Registry().ctrlCallbacks.end()) {
          Registry().lastLoadError = "panel " + std::to_string(panelNumber) + " control " +
                                     std::to_string(control.number) + ": no function " + control.callback;
          return UI_ERR_NO_CALLBACK;
        }
        binding.callback = it->second;
      }
      // emplace keeps the first control if a number occurs twice in the description.
      panel->controls.emplace(control.number, std::move(model));
      panel->bindings.emplace(control.number, std::move(binding));
    }
    // The handle comes from a process-wide counter and is never reused, so a stale handle finds no
    // panel.
    panel->handle = gNextHandle++;
    Registry().panels.emplace(panel->handle, panel);
  }
  ViewFactory factory;
  {
    std::lock_guard lock(gWindowMutex);
    factory = gViewFactory;
  }
  if (factory) {
    const int handle = panel->handle;
    // Without a window loop (or while it quits) the panel lives as its model alone.
    (void)RunOnUiAndWait([&] {
      auto view = factory(handle);
      std::lock_guard lock(Registry().mutex);
      panel->view = std::move(view);
    });
  }
  return panel->handle;
}

std::string LastLoadError() {
  std::lock_guard lock(Registry().mutex);
  return Registry().lastLoadError;
}

int DisplayPanel(int panelHandle) {
  return WithPanel(panelHandle, [](LoadedPanel &panel) {
    // Only the visible flag changes; a panel that is already a popup stays one.
    panel.visible = true;
    return true;
  });
}

int HidePanel(int panelHandle) {
  return WithPanel(panelHandle, [](LoadedPanel &panel) {
    // Hiding also ends popup mode; InstallPopup sets both flags again.
    panel.visible = false;
    panel.popup = false;
    return true;
  });
}

int DiscardPanel(int panelHandle) {
  std::vector<std::shared_ptr<LoadedPanel>> gone;
  {
    std::lock_guard lock(Registry().mutex);
    const auto it = Registry().panels.find(panelHandle);
    if (it == Registry().panels.end()) {
      return UI_ERR_NO_PANEL;
    }
    // Children go with their parent, deepest first.
    std::vector<int> pending{panelHandle};
    while (!pending.empty()) {
      const int current = pending.back();
      pending.pop_back();
      for (const auto &[handle, panel] : Registry().panels) {
        if (panel->parent == current) {
          pending.push_back(handle);
        }
      }
      // Each panel is put in front of the list after its ancestors are, so it comes before all of
      // them. For P with children C1 and C2 and G under C2, the list is C1, G, C2, P.
      gone.insert(gone.begin(), Registry().panels.at(current));
    }
    for (const auto &panel : gone) {
      Registry().panels.erase(panel->handle);
    }
  }
  // The panels are already out of the registry when their views end, and the lock has been
  // released.
  EndViews(gone);
  return UI_OK;
}

int SetPanelAttribute(int panelHandle, int attribute, const Value &value) {
  return WithPanel(panelHandle, [&](LoadedPanel &panel) {
    const auto it = panel.attributes.find(attribute);
    // visible is compared with the flag as well, because DisplayPanel and HidePanel change the
    // flag without touching the stored attribute. After HidePanel, setting ATTR_VISIBLE to 1 when
    // the stored value is already 1 is still applied.
    const bool same = it != panel.attributes.end() && it->second == value &&
                      (attribute != ATTR_VISIBLE || panel.visible == (ValueAsInt(value) != 0));
    if (same) {
      return false; // nothing to show: the window (and an open editor in it) stays as it is
    }
    panel.attributes[attribute] = value;
    if (attribute == ATTR_VISIBLE) {
      panel.visible = ValueAsInt(value) != 0;
    }
    return true;
  });
}

int GetPanelAttribute(int panelHandle, int attribute, Value &value) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  std::lock_guard lock(Registry().mutex);
  // Visibility is read from the flag rather than the attribute map. An attribute that was never
  // set reads as integer 0.
  if (attribute == ATTR_VISIBLE) {
    value = int64_t{panel->visible ? 1 : 0};
    return UI_OK;
  }
  const auto it = panel->attributes.find(attribute);
  if (it == panel->attributes.end()) {
    value = int64_t{0};
    return UI_OK;
  }
  value = it->second;
  return UI_OK;
}

int PanelNumber(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  return panel ? panel->number : UI_ERR_NO_PANEL;
}

int ParentPanel(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  // A top-level panel gives 0.
  return panel ? panel->parent : UI_ERR_NO_PANEL;
}

std::vector<int> ControlNumbers(int panelHandle) {
  std::vector<int> numbers;
  const auto panel = FindPanel(panelHandle);
  if (panel) {
    std::lock_guard lock(Registry().mutex);
    for (const auto &[number, model] : panel->controls) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

// The control comes back as a shared_ptr, so it stays usable even if its panel is discarded
// meanwhile.
std::shared_ptr<ControlModel> FindControl(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return nullptr;
  }
  std::lock_guard lock(Registry().mutex);
  const auto it = panel->controls.find(control);
  return it == panel->controls.end() ? nullptr : it->second;
}

std::string CtrlCallbackName(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::string();
  }
  std::lock_guard lock(Registry().mutex);
  const auto it = panel->bindings.find(control);
  return it == panel->bindings.end() ? std::string() : it->second.name;
}

int SetCtrlValue(int panel, int control, const Value &value) {
  // The model reports through changed whether the value really changed.
  return WithControlIfChanged(panel, control, Change::Value,
                              [&](ControlModel &m, bool &changed) { return m.SetValue(value, &changed); });
}

namespace {
// Every GetCtrlVal overload reads through this one and converts only on success; on failure the
// caller's variable is left unchanged.
int GetCtrlValue(int panel, int control, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    value = m.GetValue();
    return UI_OK;
  });
}
} // namespace

int GetCtrlVal(int panel, int control, int64_t &value) {
  Value v;
  const int result = GetCtrlValue(panel, control, v);
  if (result == UI_OK) {
    value = ValueAsInt(v);
  }
  return result;
}

int GetCtrlVal(int panel, int control, int &value) {
  int64_t v = 0;
  const int result = GetCtrlVal(panel, control, v);
  if (result == UI_OK) {
    value = static_cast<int>(v);
  }
  return result;
}

int GetCtrlVal(int panel, int control, unsigned &value) {
  int64_t v = 0;
  const int result = GetCtrlVal(panel, control, v);
  if (result == UI_OK) {
    value = static_cast<unsigned>(v);
  }
  return result;
}

int GetCtrlVal(int panel, int control, double &value) {
  Value v;
  const int result = GetCtrlValue(panel, control, v);
  if (result == UI_OK) {
    value = ValueAsDouble(v);
  }
  return result;
}

int GetCtrlVal(int panel, int control, std::string &value) {
  Value v;
  const int result = GetCtrlValue(panel, control, v);
  if (result == UI_OK) {
    value = ValueAsText(v);
  }
  return result;
}

int SetCtrlAttribute(int panel, int control, int attribute, const Value &value) {
  return WithControlIfChanged(panel, control, Change::Attributes, [&](ControlModel &m, bool &changed) {
    // SetAttribute's return says whether the attribute changed.
    changed = m.SetAttribute(attribute, value);
    return UI_OK;
  });
}

int GetCtrlAttribute(int panel, int control, int attribute, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto found = m.GetAttribute(attribute);
    // An attribute the control does not have reads as integer 0.
    value = found ? *found : Value(int64_t{0});
    return UI_OK;
  });
}

int GetCtrlAttribute(int panel, int control, int attribute, int &value) {
  Value v;
  const int result = GetCtrlAttribute(panel, control, attribute, v);
  if (result == UI_OK) {
    value = static_cast<int>(ValueAsInt(v));
  }
  return result;
}

int DispatchCtrlEvent(int panelHandle, int control, int event, int eventData1, int eventData2) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  CtrlBinding binding;
  {
    std::lock_guard lock(Registry().mutex);
    const auto it = panel->bindings.find(control);
    if (it == panel->bindings.end()) {
      return UI_ERR_NO_CONTROL;
    }
    // The binding is copied so the callback runs without the registry lock. The callback may then
    // call these functions, which take that non-recursive mutex.
    binding = it->second;
  }
  if (binding.callback == nullptr) {
    // A control without a callback returns 0. A control that has no binding at all returns
    // UI_ERR_NO_CONTROL.
    return 0;
  }
  return binding.callback(panelHandle, control, event, nullptr, eventData1, eventData2);
}

int DispatchPanelEvent(int panelHandle, int event, int eventData1, int eventData2) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  PanelCallback callback = nullptr;
  {
    std::lock_guard lock(Registry().mutex);
    callback = panel->panelCallback;
  }
  // As with controls, the callback is called after the lock is released, with null callback data.
  return callback == nullptr ? 0 : callback(panelHandle, event, nullptr, eventData1, eventData2);
}

void SetLoopBackend(LoopBackend backend) {
  std::lock_guard lock(gWindowMutex);
  gLoop = std::move(backend);
}

int RunUserInterface() {
  std::function<int()> run;
  {
    std::lock_guard lock(gWindowMutex);
    // run is copied out and called without gWindowMutex held, since the loop runs until it quits.
    run = gLoop.run;
  }
  if (!run) {
    return UI_ERR_NOT_RUNNING;
  }
  // The quitting flag is false while the loop runs and set again once run returns, whatever the
  // exit code.
  SetUiQuitting(false);
  const int code = run();
  SetUiQuitting(true);
  return code;
}

int QuitUserInterface(int code) {
  std::function<void(int)> quit;
  {
    std::lock_guard lock(gWindowMutex);
    quit = gLoop.quit;
  }
  if (!quit) {
    return UI_ERR_NOT_RUNNING;
  }
  // The flag is set before the loop is asked to quit.
  SetUiQuitting(true);
  quit(code);
  return UI_OK;
}

int PostDeferredCall(DeferredCallback callback, void *callbackData) {
  if (callback == nullptr) {
    return UI_ERR_NO_CALLBACK;
  }
  // A post that PostToUiThread refuses is reported as UI_ERR_NOT_RUNNING.
  return PostToUiThread([callback, callbackData] { callback(callbackData); }) ? UI_OK : UI_ERR_NOT_RUNNING;
}

int ProcessSystemEvents() {
  ProcessPendingEvents();
  return UI_OK;
}

void SetViewFactory(ViewFactory factory) {
  // An empty factory means the window's views are going away. Setting a new factory makes no views
  // for panels that are already loaded.
  const bool ends = !factory;
  {
    std::lock_guard lock(gWindowMutex);
    gViewFactory = std::move(factory);
  }
  if (ends) {
    std::vector<std::shared_ptr<LoadedPanel>> panels;
    {
      std::lock_guard lock(Registry().mutex);
      // The panels stay registered; only their views end, children's first.
      panels = ChildrenFirst(Registry());
    }
    EndViews(panels);
  }
}

PanelView *ViewOf(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  // The pointer does not own the view; the panel's view member keeps the object.
  return panel ? panel->view.get() : nullptr;
}

std::optional<PanelDescription> DescriptionOf(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::nullopt;
  }
  std::lock_guard lock(Registry().mutex);
  // Returns a copy taken under the lock.
  return panel->description;
}

std::optional<ControlDescription> ControlDescriptionOf(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::nullopt;
  }
  std::lock_guard lock(Registry().mutex);
  for (const auto &description : panel->description.controls) {
    if (description.number == control) {
      return description;
    }
  }
  return std::nullopt;
}

std::pair<int, int> TabHostOf(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    // Gives {0, 0} for an unknown panel, and for a panel that is not a tab page.
    return {0, 0};
  }
  std::lock_guard lock(Registry().mutex);
  return {panel->tabHostPanel, panel->tabHostControl};
}

bool PanelVisible(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return false;
  }
  std::lock_guard lock(Registry().mutex);
  return panel->visible;
}

bool PanelIsPopup(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return false;
  }
  std::lock_guard lock(Registry().mutex);
  return panel->popup;
}

void EndPanels(PanelRegistry &registry) {
  std::vector<std::shared_ptr<LoadedPanel>> gone;
  {
    // Panels, callbacks and the file cache are all cleared under one lock. The views end after it
    // is released, children's before their parents'.
    std::lock_guard lock(registry.mutex);
    gone = ChildrenFirst(registry);
    registry.panels.clear();
    registry.ctrlCallbacks.clear();
    registry.panelCallbacks.clear();
    registry.files.clear();
  }
  EndViews(gone);
}

} // namespace ui
