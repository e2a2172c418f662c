/*
 * Manages tab controls and their pages. A canvas becomes a tab control by copying its description
 * and binding under a fresh control number and hiding the canvas. Pages are panels loaded as
 * children of the host panel, and each tab item's value is the page's panel handle, which later
 * calls look up with IndexOfValue. Each page records its host panel and control. Where these
 * functions lock Registry().mutex, they release it before calling Notify, NotifyPanel or
 * SetCtrlAttribute, which look the panel up again.
 */
#include "platform/ui/runtime/panel_registry.h"

namespace ui {

// Returns the new tab control's number, or an error code.
int EasyTab_ConvertFromCanvas(int panelHandle, int canvasControl) {
  const auto panel = FindPanel(panelHandle);
  if (!panel) {
    return UI_ERR_NO_PANEL;
  }
  int number = 0;
  std::shared_ptr<ControlModel> canvas;
  {
    std::lock_guard lock(Registry().mutex);
    const auto it = panel->controls.find(canvasControl);
    if (it == panel->controls.end()) {
      return UI_ERR_NO_CONTROL;
    }
    if (it->second->Kind() != ControlKind::Canvas) {
      return UI_ERR_KIND;
    }
    canvas = it->second;
    // The number is taken from the panel's counter while the lock is held, so two conversions
    // cannot get the same number.
    number = panel->nextControl++;
    ControlDescription tab;
    // The canvas's description is copied as the tab's; if the number occurs more than once, the
    // last match is used.
    for (const auto &control : panel->description.controls) {
      if (control.number == canvasControl) {
        tab = control;
      }
    }
    tab.number = number;
    tab.kind = ControlKind::Tab;
    panel->description.controls.push_back(tab);
    panel->controls.emplace(number, std::make_shared<ControlModel>(number, ControlKind::Tab));
    // The tab shares the canvas's callback binding. operator[] inserts an empty binding for the
    // canvas if it had none.
    panel->bindings.emplace(number, panel->bindings[canvasControl]);
  }
  // These calls come after the lock is released because FindControl locks Registry().mutex itself,
  // and std::mutex is not recursive.
  SetCtrlAttribute(panelHandle, canvasControl, ATTR_VISIBLE, 0);
  Notify(panelHandle, number, FindControl(panelHandle, number), Change::Everything);
  return number;
}

// Each pair is a panel number in fileName and an optional out-pointer for its handle. A failing
// load returns its code at once; pages loaded before it stay in the tab, and Notify is not called.
int EasyTab_LoadPanels(int panelHandle, int tabControl, const std::string &fileName,
                       std::initializer_list<std::pair<int, int *>> pages) {
  const auto tab = FindControl(panelHandle, tabControl);
  if (!tab || tab->Kind() != ControlKind::Tab) {
    // A missing control and a control of another kind give different error codes.
    return tab ? UI_ERR_KIND : UI_ERR_NO_CONTROL;
  }
  for (const auto &[number, handleOut] : pages) {
    const int page = LoadPanel(panelHandle, fileName, number);
    if (page < 0) {
      return page;
    }
    const auto pagePanel = FindPanel(page);
    {
      std::lock_guard lock(Registry().mutex);
      pagePanel->tabHostPanel = panelHandle;
      pagePanel->tabHostControl = tabControl;
      pagePanel->visible = true;
    }
    // The item's value is the page handle, which the other EasyTab functions match with
    // IndexOfValue.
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
  // A page that is not an item of this tab gives UI_ERR_RANGE.
  const int index = tab->IndexOfValue(int64_t{pagePanel});
  if (index < 0) {
    return UI_ERR_RANGE;
  }
  tab->DeleteItems(index, 1);
  // The page is detached and hidden, not discarded: it stays loaded, and its handle is still
  // valid.
  if (const auto page = FindPanel(pagePanel)) {
    std::lock_guard lock(Registry().mutex);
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
    // For an unknown page, the negative IndexOfValue result itself is returned.
    return index < 0 ? index : m.SetIndex(index);
  });
}

int EasyTab_GetActivePanel(int panelHandle, int tabControl, int &pagePanel) {
  return ReadControl(panelHandle, tabControl, [&](ControlModel &m) {
    const auto item = m.Item(m.GetIndex());
    // With no item at the current index, for instance in an empty tab, the page reads as 0.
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
    // The item exists because the index has just been checked.
    dimmed = m.Item(index)->dimmed;
    // The cast makes both returns of the lambda int, so its return type can be deduced.
    return static_cast<int>(UI_OK);
  });
}

// An unknown panel or control gives an empty list. The control's kind is not checked.
std::vector<int> EasyTab_Pages(int panelHandle, int tabControl) {
  std::vector<int> pages;
  if (const auto tab = FindControl(panelHandle, tabControl)) {
    for (const auto &item : tab->Items()) {
      pages.push_back(static_cast<int>(ValueAsInt(item.value)));
    }
  }
  return pages;
}

void UserChangedTab(int panelHandle, int tabControl, int newPagePanel) {
  int oldPage = 0;
  EasyTab_GetActivePanel(panelHandle, tabControl, oldPage);
  // Returns early when the same page is chosen again, so no event is sent.
  if (oldPage == newPagePanel) {
    return;
  }
  if (const auto tab = FindControl(panelHandle, tabControl)) {
    const int index = tab->IndexOfValue(int64_t{newPagePanel});
    if (index >= 0) {
      // If the new page is not an item, the selection stays as it was, but the event below is
      // still dispatched.
      tab->SetIndex(index);
    }
  }
  // eventData1 is the new page's handle and eventData2 the old one's; the old one is 0 if nothing
  // was active.
  DispatchCtrlEvent(panelHandle, tabControl, EVENT_TAB_CHANGED, newPagePanel, oldPage);
}

} // namespace ui
