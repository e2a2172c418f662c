#include "platform/ui/runtime/ui.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace ui {
namespace {

struct Binding {
  CtrlCallback callback = nullptr;
  void *callbackData = nullptr;
  std::string name;
};

struct Panel {
  int handle = 0;
  int number = 0;
  int parent = 0;
  PanelDescription description;
  std::map<int, std::shared_ptr<ControlModel>> controls;
  std::map<int, Binding> bindings;
  PanelCallback panelCallback = nullptr;
  void *panelCallbackData = nullptr;
  std::map<int, Value> attributes;
  bool visible = false;
  bool popup = false;
  int tabHostPanel = 0; // a page of a tab control: where it lives
  int tabHostControl = 0;
  int nextControl = 1000;          // numbers for controls made at run time (tab controls)
  std::unique_ptr<PanelView> view; // created, used and destroyed on the window's thread only
};

std::recursive_mutex gMutex;
std::map<int, std::shared_ptr<Panel>> gPanels;
int gNextHandle = 1;
std::map<std::string, CtrlCallback> gCtrlCallbacks;
std::map<std::string, PanelCallback> gPanelCallbacks;
std::map<std::string, std::shared_ptr<const UirFile>> gFiles;
std::string gLastLoadError;
ViewFactory gViewFactory;
PopupHandler gResponder;
PopupHandler gPopupBackend;
LoopBackend gLoop;

std::shared_ptr<Panel> FindPanel(int handle) {
  std::lock_guard lock(gMutex);
  const auto it = gPanels.find(handle);
  return it == gPanels.end() ? nullptr : it->second;
}

void RefreshNow(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return;
  }
  std::shared_ptr<ControlModel> model;
  {
    std::lock_guard lock(gMutex);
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

// Tells the window that a control changed. Always deferred, also on the window's thread, so a burst
// of changes (a table of thousands of rows) is shown once.
void Notify(int panelHandle, int control, const std::shared_ptr<ControlModel> &model, Change change) {
  if (model->MarkPending(change)) {
    if (!PostToUiThread([panelHandle, control] { RefreshNow(panelHandle, control); })) {
      model->TakePending(); // no window: nothing to show
    }
  }
}

void NotifyPanel(int panelHandle) {
  PostToUiThread([panelHandle] {
    const auto panel = FindPanel(panelHandle);
    if (panel && panel->view) {
      panel->view->PanelChanged();
    }
  });
}

std::shared_ptr<const UirFile> LoadFileCached(const std::string &fileName, std::string &error) {
  const std::string path = FindResourceFile(fileName);
  if (path.empty()) {
    error = "cannot find " + fileName;
    return nullptr;
  }
  std::lock_guard lock(gMutex);
  const auto it = gFiles.find(path);
  if (it != gFiles.end()) {
    return it->second;
  }
  auto loaded = LoadUirFile(path);
  if (const auto *failure = std::get_if<UirError>(&loaded)) {
    error = failure->message;
    return nullptr;
  }
  auto file = std::make_shared<const UirFile>(std::get<UirFile>(std::move(loaded)));
  gFiles.emplace(path, file);
  return file;
}

// The resource's attribute keys and the attributes they set, with how their text reads.
enum class AttributeText { Integer, Number, Mode };
struct ResourceAttribute {
  const char *key;
  int attribute;
  AttributeText text;
};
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
    model.InsertColumns(1, static_cast<int>(control.columns.size()));
    for (size_t c = 0; c < control.columns.size(); ++c) {
      model.SetColumnLabel(static_cast<int>(c) + 1, control.columns[c]);
    }
    if (control.rows > 0) {
      model.InsertRows(1, control.rows);
    }
  }
  if (const auto it = control.attributes.find("value"); it != control.attributes.end()) {
    if (control.kind == ControlKind::Numeric) {
      model.SetValue(AttributeValue(AttributeText::Number, it->second));
    } else {
      model.SetValue(it->second);
    }
  }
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

PopupAnswer RunPopup(const PopupRequest &request) {
  PopupHandler responder;
  PopupHandler backend;
  {
    std::lock_guard lock(gMutex);
    responder = gResponder;
    backend = gPopupBackend;
  }
  // Popups run on the window's thread while the caller waits; a scripted responder too, so that
  // tests see the same threads as the user would.
  const PopupHandler &handler = responder ? responder : backend;
  if (handler) {
    PopupAnswer answer;
    if (RunOnUiAndWait([&] { answer = handler(request); })) {
      return answer;
    }
    if (responder) {
      return responder(request);
    }
  }
  std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.message.c_str());
  return PopupAnswer{};
}

} // namespace

void RegisterCtrlCallback(const std::string &name, CtrlCallback callback) {
  std::lock_guard lock(gMutex);
  gCtrlCallbacks[name] = callback;
}

void RegisterPanelCallback(const std::string &name, PanelCallback callback) {
  std::lock_guard lock(gMutex);
  gPanelCallbacks[name] = callback;
}

bool IsCallbackRegistered(const std::string &name) {
  std::lock_guard lock(gMutex);
  return gCtrlCallbacks.count(name) != 0 || gPanelCallbacks.count(name) != 0;
}

int LoadPanel(int parentPanel, const std::string &fileName, int panelNumber) {
  std::string error;
  const auto file = LoadFileCached(fileName, error);
  if (!file) {
    std::lock_guard lock(gMutex);
    gLastLoadError = error;
    return UI_ERR_FILE;
  }
  const PanelDescription *description = file->Panel(panelNumber);
  if (description == nullptr) {
    std::lock_guard lock(gMutex);
    gLastLoadError = fileName + " has no panel " + std::to_string(panelNumber);
    return UI_ERR_NOT_IN_FILE;
  }
  if (parentPanel != 0 && !FindPanel(parentPanel)) {
    return UI_ERR_NO_PANEL;
  }
  auto panel = std::make_shared<Panel>();
  panel->number = panelNumber;
  panel->parent = parentPanel;
  panel->description = *description;
  panel->attributes[ATTR_TITLE] = description->title;
  {
    std::lock_guard lock(gMutex);
    if (!description->callback.empty()) {
      const auto it = gPanelCallbacks.find(description->callback);
      if (it == gPanelCallbacks.end()) {
        gLastLoadError = "panel " + std::to_string(panelNumber) + ": no function " + description->callback;
        return UI_ERR_NO_CALLBACK;
      }
      panel->panelCallback = it->second;
    }
    for (const auto &control : description->controls) {
      auto model = std::make_shared<ControlModel>(control.number, control.kind);
      ApplyInitialAttributes(*model, control);
      Binding binding;
      binding.name = control.callback;
      if (!control.callback.empty()) {
        const auto it = gCtrlCallbacks.find(control.callback);
        if (it == gCtrlCallbacks.end()) {
          gLastLoadError = "panel " + std::to_string(panelNumber) + " control " +
                           std::to_string(control.number) + ": no function " + control.callback;
          return UI_ERR_NO_CALLBACK;
        }
        binding.callback = it->second;
      }
      panel->controls.emplace(control.number, std::move(model));
      panel->bindings.emplace(control.number, std::move(binding));
    }
    panel->handle = gNextHandle++;
    gPanels.emplace(panel->handle, panel);
  }
  ViewFactory factory;
  {
    std::lock_guard lock(gMutex);
    factory = gViewFactory;
  }
  if (factory) {
    const int handle = panel->handle;
    RunOnUiAndWait([&] {
      auto view = factory(handle);
      std::lock_guard lock(gMutex);
      panel->view = std::move(view);
    });
  }
  return panel->handle;
}

std::string LastLoadError() {
  std::lock_guard lock(gMutex);
  return gLastLoadError;
}

int DisplayPanel(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  {
    std::lock_guard lock(gMutex);
    panel->visible = true;
  }
  NotifyPanel(panelHandle);
  return UI_OK;
}

int HidePanel(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  {
    std::lock_guard lock(gMutex);
    panel->visible = false;
    panel->popup = false;
  }
  NotifyPanel(panelHandle);
  return UI_OK;
}

int DiscardPanel(int panelHandle) {
  std::vector<std::shared_ptr<Panel>> gone;
  {
    std::lock_guard lock(gMutex);
    const auto it = gPanels.find(panelHandle);
    if (it == gPanels.end()) {
      return UI_ERR_NO_PANEL;
    }
    // Children go with their parent, deepest first.
    std::vector<int> pending{panelHandle};
    while (!pending.empty()) {
      const int current = pending.back();
      pending.pop_back();
      for (const auto &[handle, panel] : gPanels) {
        if (panel->parent == current) {
          pending.push_back(handle);
        }
      }
      gone.insert(gone.begin(), gPanels.at(current));
    }
    for (const auto &panel : gone) {
      gPanels.erase(panel->handle);
    }
  }
  const bool destroyed = RunOnUiAndWait([&] {
    for (const auto &panel : gone) {
      panel->view.reset();
    }
  });
  if (!destroyed) {
    for (const auto &panel : gone) {
      panel->view.reset();
    }
  }
  return UI_OK;
}

int SetPanelAttribute(int panelHandle, int attribute, const Value &value) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  {
    std::lock_guard lock(gMutex);
    const auto it = panel->attributes.find(attribute);
    const bool same = it != panel->attributes.end() && it->second == value &&
                      (attribute != ATTR_VISIBLE || panel->visible == (ValueAsInt(value) != 0));
    if (same) {
      return UI_OK; // nothing to show: the window (and an open editor in it) stays as it is
    }
    panel->attributes[attribute] = value;
    if (attribute == ATTR_VISIBLE) {
      panel->visible = ValueAsInt(value) != 0;
    }
  }
  NotifyPanel(panelHandle);
  return UI_OK;
}

int GetPanelAttribute(int panelHandle, int attribute, Value &value) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  std::lock_guard lock(gMutex);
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

int InstallPanelCallback(int panelHandle, PanelCallback callback, void *callbackData) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  std::lock_guard lock(gMutex);
  panel->panelCallback = callback;
  panel->panelCallbackData = callbackData;
  return UI_OK;
}

int PanelNumber(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  return panel ? panel->number : UI_ERR_NO_PANEL;
}

int ParentPanel(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  return panel ? panel->parent : UI_ERR_NO_PANEL;
}

std::vector<int> ControlNumbers(int panelHandle) {
  std::vector<int> numbers;
  const auto panel = FindPanel(panelHandle);
  if (panel) {
    std::lock_guard lock(gMutex);
    for (const auto &[number, model] : panel->controls) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

std::shared_ptr<ControlModel> FindControl(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return nullptr;
  }
  std::lock_guard lock(gMutex);
  const auto it = panel->controls.find(control);
  return it == panel->controls.end() ? nullptr : it->second;
}

int InstallCtrlCallback(int panelHandle, int control, CtrlCallback callback, void *callbackData) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  std::lock_guard lock(gMutex);
  const auto it = panel->bindings.find(control);
  if (it == panel->bindings.end()) {
    return UI_ERR_NO_CONTROL;
  }
  it->second.callback = callback;
  it->second.callbackData = callbackData;
  return UI_OK;
}

std::string CtrlCallbackName(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::string();
  }
  std::lock_guard lock(gMutex);
  const auto it = panel->bindings.find(control);
  return it == panel->bindings.end() ? std::string() : it->second.name;
}

int SetCtrlValue(int panel, int control, const Value &value) {
  return WithControlIfChanged(panel, control, Change::Value,
                              [&](ControlModel &m, bool &changed) { return m.SetValue(value, &changed); });
}

int GetCtrlValue(int panel, int control, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    value = m.GetValue();
    return UI_OK;
  });
}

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
    changed = m.SetAttribute(attribute, value);
    return UI_OK;
  });
}

int GetCtrlAttribute(int panel, int control, int attribute, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto found = m.GetAttribute(attribute);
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

int InsertListItem(int panel, int control, int index, const std::string &label, const Value &value) {
  return WithControl(panel, control, Change::Items,
                     [&](ControlModel &m) { return m.InsertItem(index, label, value); });
}

int DeleteListItem(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Items,
                     [&](ControlModel &m) { return m.DeleteItems(index, count); });
}

int ClearListCtrl(int panel, int control) {
  return WithControl(panel, control, Change::Items, [&](ControlModel &m) { return m.ClearItems(); });
}

int GetNumListItems(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.ItemCount();
    return UI_OK;
  });
}

int GetCtrlIndex(int panel, int control, int &index) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    index = m.GetIndex();
    return UI_OK;
  });
}

int SetCtrlIndex(int panel, int control, int index) {
  return WithControl(panel, control, Change::Value, [&](ControlModel &m) { return m.SetIndex(index); });
}

int GetValueFromIndex(int panel, int control, int index, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto item = m.Item(index);
    if (!item) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    value = item->value;
    return static_cast<int>(UI_OK);
  });
}

int GetLabelFromIndex(int panel, int control, int index, std::string &label) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto item = m.Item(index);
    if (!item) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    label = item->label;
    return static_cast<int>(UI_OK);
  });
}

int GetIndexFromValue(int panel, int control, int &index, const Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const int found = m.IndexOfValue(value);
    if (found < 0) {
      return found;
    }
    index = found;
    return static_cast<int>(UI_OK);
  });
}

int InsertTextBoxLine(int panel, int control, int index, const std::string &text) {
  return WithControl(panel, control, Change::Lines,
                     [&](ControlModel &m) { return m.InsertLine(index, text); });
}

int ReplaceTextBoxLine(int panel, int control, int index, const std::string &text) {
  return WithControl(panel, control, Change::Lines,
                     [&](ControlModel &m) { return m.ReplaceLine(index, text); });
}

int DeleteTextBoxLine(int panel, int control, int index) {
  return WithControl(panel, control, Change::Lines, [&](ControlModel &m) { return m.DeleteLines(index, 1); });
}

int GetNumTextBoxLines(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.LineCount();
    return UI_OK;
  });
}

int GetTextBoxLine(int panel, int control, int index, std::string &text) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto line = m.Line(index);
    if (!line) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    text = *line;
    return static_cast<int>(UI_OK);
  });
}

int ResetTextBox(int panel, int control, const std::string &text) {
  return WithControl(panel, control, Change::Lines, [&](ControlModel &m) {
    m.ResetLines();
    return text.empty() ? static_cast<int>(UI_OK) : m.SetValue(text);
  });
}

int InsertTableRows(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.InsertRows(index, count); });
}

int DeleteTableRows(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.DeleteRows(index, count); });
}

int GetNumTableRows(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.RowCount();
    return UI_OK;
  });
}

int GetNumTableColumns(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.ColumnCount();
    return UI_OK;
  });
}

int SetTableCellVal(int panel, int control, CellPoint cell, const Value &value) {
  return WithControlIfChanged(panel, control, Change::Table, [&](ControlModel &m, bool &changed) {
    return m.SetCell(cell, value, &changed);
  });
}

int GetTableCellVal(int panel, int control, CellPoint cell, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto found = m.GetCell(cell);
    if (!found) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    value = *found;
    return static_cast<int>(UI_OK);
  });
}

int SetTableCellColours(int panel, int control, CellPoint cell, int textColour, int backColour) {
  return WithControlIfChanged(panel, control, Change::Table, [&](ControlModel &m, bool &changed) {
    return m.SetCellColours(cell, textColour, backColour, &changed);
  });
}

int SetTableRowLabel(int panel, int control, int row, const std::string &label) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.SetRowLabel(row, label); });
}

int GetTableRowLabel(int panel, int control, int row, std::string &label) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    if (row < 1 || row > m.RowCount()) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    label = m.RowLabel(row);
    return static_cast<int>(UI_OK);
  });
}

int SetTableColumnLabel(int panel, int control, int column, const std::string &label) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.SetColumnLabel(column, label); });
}

int GetActiveTableCell(int panel, int control, CellPoint &cell) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    cell = m.ActiveCell();
    return UI_OK;
  });
}

int GetTableSelectedRows(int panel, int control, int &firstRow, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto [first, number] = m.SelectedRows();
    firstRow = first;
    count = number;
    return UI_OK;
  });
}

int SetTableSelectedRows(int panel, int control, int firstRow, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.SetSelectedRows(firstRow, count); });
}

int SetActiveCtrl(int panel, int control) {
  return WithControl(panel, control, Change::Focus, [](ControlModel &) { return UI_OK; });
}

int SetActiveTableCell(int panel, int control, CellPoint cell) {
  return WithControl(panel, control, Change::Table, [&](ControlModel &m) { return m.SetActiveCell(cell); });
}

namespace {
int Draw(int panel, int control, CanvasOp op) {
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    if (m.Kind() != ControlKind::Canvas) {
      return static_cast<int>(UI_ERR_KIND);
    }
    if (const auto colour = m.GetAttribute(ATTR_PEN_COLOR)) {
      op.colour = static_cast<int>(ValueAsInt(*colour));
    }
    if (const auto width = m.GetAttribute(ATTR_PEN_WIDTH)) {
      op.width = static_cast<int>(ValueAsInt(*width));
    }
    m.AddCanvasOp(op);
    return static_cast<int>(UI_OK);
  });
}
} // namespace

int CanvasDrawLine(int panel, int control, int x1, int y1, int x2, int y2) {
  return Draw(panel, control, CanvasOp{CanvasOp::Kind::Line, x1, y1, x2, y2, VAL_BLACK, 1, {}});
}

int CanvasDrawRect(int panel, int control, int x, int y, int width, int height) {
  return Draw(panel, control, CanvasOp{CanvasOp::Kind::Rect, x, y, x + width, y + height, VAL_BLACK, 1, {}});
}

int CanvasDrawText(int panel, int control, int x, int y, const std::string &text) {
  return Draw(panel, control, CanvasOp{CanvasOp::Kind::Text, x, y, x, y, VAL_BLACK, 1, text});
}

int CanvasClear(int panel, int control) {
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    m.ClearCanvas();
    return UI_OK;
  });
}

int CanvasStartBatchDraw(int panel, int control) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    m.BeginBatch();
    return UI_OK;
  });
}

int CanvasEndBatchDraw(int panel, int control) {
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    m.EndBatch();
    return UI_OK;
  });
}

int EasyTab_ConvertFromCanvas(int panelHandle, int canvasControl) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  int number = 0;
  std::shared_ptr<ControlModel> canvas;
  {
    std::lock_guard lock(gMutex);
    const auto it = panel->controls.find(canvasControl);
    if (it == panel->controls.end()) {
      return UI_ERR_NO_CONTROL;
    }
    if (it->second->Kind() != ControlKind::Canvas) {
      return UI_ERR_KIND;
    }
    canvas = it->second;
    number = panel->nextControl++;
    ControlDescription tab;
    for (const auto &control : panel->description.controls) {
      if (control.number == canvasControl) {
        tab = control;
      }
    }
    tab.number = number;
    tab.kind = ControlKind::Tab;
    panel->description.controls.push_back(tab);
    panel->controls.emplace(number, std::make_shared<ControlModel>(number, ControlKind::Tab));
    panel->bindings.emplace(number, panel->bindings[canvasControl]);
  }
  SetCtrlAttribute(panelHandle, canvasControl, ATTR_VISIBLE, 0);
  Notify(panelHandle, number, FindControl(panelHandle, number), Change::Everything);
  return number;
}

int EasyTab_LoadPanels(int panelHandle, int tabControl, const std::string &fileName,
                       std::initializer_list<std::pair<int, int *>> pages) {
  const auto tab = FindControl(panelHandle, tabControl);
  if (!tab || tab->Kind() != ControlKind::Tab) {
    return tab ? UI_ERR_KIND : UI_ERR_NO_CONTROL;
  }
  for (const auto &[number, handleOut] : pages) {
    const int page = LoadPanel(panelHandle, fileName, number);
    if (page < 0) {
      return page;
    }
    const auto pagePanel = FindPanel(page);
    {
      std::lock_guard lock(gMutex);
      pagePanel->tabHostPanel = panelHandle;
      pagePanel->tabHostControl = tabControl;
      pagePanel->visible = true;
    }
    tab->InsertItem(-1, pagePanel->description.title, int64_t{page});
    if (handleOut != nullptr) {
      *handleOut = page;
    }
  }
  Notify(panelHandle, tabControl, tab, Change::Items);
  return UI_OK;
}

int EasyTab_RemovePanel(int panelHandle, int tabControl, int pagePanel) {
  const auto tab = FindControl(panelHandle, tabControl);
  if (!tab || tab->Kind() != ControlKind::Tab) {
    return tab ? UI_ERR_KIND : UI_ERR_NO_CONTROL;
  }
  const int index = tab->IndexOfValue(int64_t{pagePanel});
  if (index < 0) {
    return UI_ERR_RANGE;
  }
  tab->DeleteItems(index, 1);
  if (const auto page = FindPanel(pagePanel)) {
    std::lock_guard lock(gMutex);
    page->tabHostPanel = 0;
    page->tabHostControl = 0;
    page->visible = false;
  }
  Notify(panelHandle, tabControl, tab, Change::Items);
  NotifyPanel(pagePanel);
  return UI_OK;
}

int EasyTab_SetActivePanel(int panelHandle, int tabControl, int pagePanel) {
  return WithControl(panelHandle, tabControl, Change::Value, [&](ControlModel &m) {
    const int index = m.IndexOfValue(int64_t{pagePanel});
    return index < 0 ? index : m.SetIndex(index);
  });
}

int EasyTab_GetActivePanel(int panelHandle, int tabControl, int &pagePanel) {
  return ReadControl(panelHandle, tabControl, [&](ControlModel &m) {
    const auto item = m.Item(m.GetIndex());
    pagePanel = item ? static_cast<int>(ValueAsInt(item->value)) : 0;
    return UI_OK;
  });
}

int EasyTab_SetTabDimmed(int panelHandle, int tabControl, int pagePanel, bool dimmed) {
  return WithControl(panelHandle, tabControl, Change::Items, [&](ControlModel &m) {
    const int index = m.IndexOfValue(int64_t{pagePanel});
    return index < 0 ? index : m.SetItemDimmed(index, dimmed);
  });
}

int EasyTab_GetTabDimmed(int panelHandle, int tabControl, int pagePanel, bool &dimmed) {
  return ReadControl(panelHandle, tabControl, [&](ControlModel &m) {
    const int index = m.IndexOfValue(int64_t{pagePanel});
    if (index < 0) {
      return index;
    }
    dimmed = m.Item(index)->dimmed;
    return static_cast<int>(UI_OK);
  });
}

std::vector<int> EasyTab_Pages(int panelHandle, int tabControl) {
  std::vector<int> pages;
  if (const auto tab = FindControl(panelHandle, tabControl)) {
    for (const auto &item : tab->Items()) {
      pages.push_back(static_cast<int>(ValueAsInt(item.value)));
    }
  }
  return pages;
}

int DispatchCtrlEvent(int panelHandle, int control, int event, int eventData1, int eventData2) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  Binding binding;
  {
    std::lock_guard lock(gMutex);
    const auto it = panel->bindings.find(control);
    if (it == panel->bindings.end()) {
      return UI_ERR_NO_CONTROL;
    }
    binding = it->second;
  }
  if (binding.callback == nullptr) {
    return 0;
  }
  return binding.callback(panelHandle, control, event, binding.callbackData, eventData1, eventData2);
}

int DispatchPanelEvent(int panelHandle, int event, int eventData1, int eventData2) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  PanelCallback callback = nullptr;
  void *data = nullptr;
  {
    std::lock_guard lock(gMutex);
    callback = panel->panelCallback;
    data = panel->panelCallbackData;
  }
  return callback == nullptr ? 0 : callback(panelHandle, event, data, eventData1, eventData2);
}

void UserChangedTab(int panelHandle, int tabControl, int newPagePanel) {
  int oldPage = 0;
  EasyTab_GetActivePanel(panelHandle, tabControl, oldPage);
  if (oldPage == newPagePanel) {
    return;
  }
  if (const auto tab = FindControl(panelHandle, tabControl)) {
    const int index = tab->IndexOfValue(int64_t{newPagePanel});
    if (index >= 0) {
      tab->SetIndex(index);
    }
  }
  DispatchCtrlEvent(panelHandle, tabControl, EVENT_TAB_CHANGED, newPagePanel, oldPage);
}

void SetPopupResponder(PopupHandler responder) {
  std::lock_guard lock(gMutex);
  gResponder = std::move(responder);
}

void SetPopupBackend(PopupHandler backend) {
  std::lock_guard lock(gMutex);
  gPopupBackend = std::move(backend);
}

int MessagePopup(const std::string &title, const std::string &message) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::Message;
  request.title = title;
  request.message = message;
  return RunPopup(request).result;
}

int ConfirmPopup(const std::string &title, const std::string &message) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::Confirm;
  request.title = title;
  request.message = message;
  return RunPopup(request).result != 0 ? 1 : 0;
}

int FileSelectPopup(const std::string &directory, const std::string &defaultName, const std::string &filter,
                    const std::string &title, bool save, std::string &path) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::FileSelect;
  request.directory = directory;
  request.defaultName = defaultName;
  request.filter = filter;
  request.title = title;
  request.save = save;
  const PopupAnswer answer = RunPopup(request);
  if (answer.result != VAL_NO_FILE_SELECTED) {
    path = answer.path;
  }
  return answer.result;
}

int DirSelectPopup(const std::string &directory, const std::string &title, std::string &path) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::DirSelect;
  request.directory = directory;
  request.title = title;
  const PopupAnswer answer = RunPopup(request);
  if (answer.result != 0) {
    path = answer.path;
  }
  return answer.result != 0 ? 1 : 0;
}

int InstallPopup(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  {
    std::lock_guard lock(gMutex);
    panel->visible = true;
    panel->popup = true;
  }
  NotifyPanel(panelHandle);
  return UI_OK;
}

int RemovePopup(int panelHandle) {
  return HidePanel(panelHandle);
}

void SetLoopBackend(LoopBackend backend) {
  std::lock_guard lock(gMutex);
  gLoop = std::move(backend);
}

int RunUserInterface() {
  std::function<int()> run;
  {
    std::lock_guard lock(gMutex);
    run = gLoop.run;
  }
  if (!run) {
    return UI_ERR_NOT_RUNNING;
  }
  SetUiQuitting(false);
  const int code = run();
  SetUiQuitting(true);
  return code;
}

int QuitUserInterface(int code) {
  std::function<void(int)> quit;
  {
    std::lock_guard lock(gMutex);
    quit = gLoop.quit;
  }
  if (!quit) {
    return UI_ERR_NOT_RUNNING;
  }
  SetUiQuitting(true);
  quit(code);
  return UI_OK;
}

int PostDeferredCall(DeferredCallback callback, void *callbackData) {
  if (callback == nullptr) {
    return UI_ERR_NO_CALLBACK;
  }
  return PostToUiThread([callback, callbackData] { callback(callbackData); }) ? UI_OK : UI_ERR_NOT_RUNNING;
}

int ProcessSystemEvents() {
  ProcessPendingEvents();
  return UI_OK;
}

void SetViewFactory(ViewFactory factory) {
  std::lock_guard lock(gMutex);
  gViewFactory = std::move(factory);
}

PanelView *ViewOf(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  return panel ? panel->view.get() : nullptr;
}

std::optional<PanelDescription> DescriptionOf(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::nullopt;
  }
  std::lock_guard lock(gMutex);
  return panel->description;
}

std::optional<ControlDescription> ControlDescriptionOf(int panelHandle, int control) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return std::nullopt;
  }
  std::lock_guard lock(gMutex);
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
    return {0, 0};
  }
  std::lock_guard lock(gMutex);
  return {panel->tabHostPanel, panel->tabHostControl};
}

bool PanelVisible(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return false;
  }
  std::lock_guard lock(gMutex);
  return panel->visible;
}

bool PanelIsPopup(int panelHandle) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return false;
  }
  std::lock_guard lock(gMutex);
  return panel->popup;
}

void ResetUserInterface() {
  std::vector<int> handles;
  {
    std::lock_guard lock(gMutex);
    for (const auto &[handle, panel] : gPanels) {
      if (panel->parent == 0) {
        handles.push_back(handle);
      }
    }
  }
  for (const int handle : handles) {
    DiscardPanel(handle);
  }
  std::lock_guard lock(gMutex);
  gPanels.clear();
  gCtrlCallbacks.clear();
  gPanelCallbacks.clear();
  gFiles.clear();
  gResponder = nullptr;
  SetUiQuitting(false);
}

} // namespace ui
