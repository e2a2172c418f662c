#pragma once
// The window layer that the program calls: panels loaded by number from MainGUI.uir, controls
// addressed by (panel handle, control number), callbacks bound by name, popups, the main loop, the
// tab control, canvases. Every function may be called from any thread: reads come from the control
// model, writes reach the window on its own thread. Results: 0 (or a handle/count) for success,
// negative (Result) for failure.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/runtime/async_timer.h"
#include "platform/ui/runtime/cmt_lock.h"
#include "platform/ui/runtime/control_model.h"
#include "platform/ui/runtime/thread_pool.h"
#include "platform/ui/runtime/ui_thread.h"
#include "platform/ui/runtime/ui_types.h"
#include "platform/ui/runtime/uir_file.h"

namespace ui {

// --- Callbacks by name -------------------------------------------------------------------------
// The resource names callbacks; the program registers its functions under those names before it
// loads a panel. A name without a registered function fails the load (UI_ERR_NO_CALLBACK).
void RegisterCtrlCallback(const std::string &name, CtrlCallback callback);
void RegisterPanelCallback(const std::string &name, PanelCallback callback);
bool IsCallbackRegistered(const std::string &name);

// --- Panels ------------------------------------------------------------------------------------
// A panel handle (> 0), or UI_ERR_FILE / UI_ERR_NOT_IN_FILE / UI_ERR_NO_CALLBACK. parentPanel 0 loads
// a top-level panel.
[[nodiscard]] int LoadPanel(int parentPanel, const std::string &fileName, int panelNumber);
// Loading error of the last failed LoadPanel, for diagnostics.
std::string LastLoadError();
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetPanelAttribute(int panel, int attribute, const Value &value);
int GetPanelAttribute(int panel, int attribute, Value &value);
int PanelNumber(int panel); // the resource's number of a loaded panel
int ParentPanel(int panel); // 0 for a top-level panel
std::vector<int> ControlNumbers(int panel);

// --- Controls ----------------------------------------------------------------------------------
std::shared_ptr<ControlModel> FindControl(int panel, int control);
std::string CtrlCallbackName(int panel, int control);

int SetCtrlValue(int panel, int control, const Value &value);
inline int SetCtrlVal(int panel, int control, int value) {
  return SetCtrlValue(panel, control, int64_t{value});
}
inline int SetCtrlVal(int panel, int control, unsigned value) {
  return SetCtrlValue(panel, control, int64_t{value});
}
inline int SetCtrlVal(int panel, int control, int64_t value) {
  return SetCtrlValue(panel, control, value);
}
inline int SetCtrlVal(int panel, int control, double value) {
  return SetCtrlValue(panel, control, value);
}
inline int SetCtrlVal(int panel, int control, const char *text) {
  return SetCtrlValue(panel, control, std::string(text));
}
inline int SetCtrlVal(int panel, int control, const std::string &text) {
  return SetCtrlValue(panel, control, text);
}
int GetCtrlVal(int panel, int control, int &value);
int GetCtrlVal(int panel, int control, unsigned &value);
int GetCtrlVal(int panel, int control, int64_t &value);
int GetCtrlVal(int panel, int control, double &value);
int GetCtrlVal(int panel, int control, std::string &value);

int SetCtrlAttribute(int panel, int control, int attribute, const Value &value);
inline int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  return SetCtrlAttribute(panel, control, attribute, Value(int64_t{value}));
}
inline int SetCtrlAttribute(int panel, int control, int attribute, const char *text) {
  return SetCtrlAttribute(panel, control, attribute, Value(std::string(text)));
}
int GetCtrlAttribute(int panel, int control, int attribute, Value &value);
int GetCtrlAttribute(int panel, int control, int attribute, int &value);

// Rings.
int InsertListItem(int panel, int control, int index, const std::string &label, const Value &value);
int DeleteListItem(int panel, int control, int index, int count);
int GetNumListItems(int panel, int control, int &count);
int GetCtrlIndex(int panel, int control, int &index);
int SetCtrlIndex(int panel, int control, int index);
int GetValueFromIndex(int panel, int control, int index, Value &value);
int GetLabelFromIndex(int panel, int control, int index, std::string &label);

// Text boxes (lines counted from 0).
int InsertTextBoxLine(int panel, int control, int index, const std::string &text); // -1 appends
int ReplaceTextBoxLine(int panel, int control, int index, const std::string &text);
int GetNumTextBoxLines(int panel, int control, int &count);
int GetTextBoxLine(int panel, int control, int index, std::string &text);
int ResetTextBox(int panel, int control, const std::string &text);

// Tables (rows and columns counted from 1).
int InsertTableRows(int panel, int control, int index, int count); // index -1 appends
int DeleteTableRows(int panel, int control, int index, int count); // count -1: to the end
int GetNumTableRows(int panel, int control, int &count);
int SetTableCellVal(int panel, int control, CellPoint cell, const Value &value);
int GetTableCellVal(int panel, int control, CellPoint cell, Value &value);
int SetTableCellColours(int panel, int control, CellPoint cell, int textColour, int backColour);
int SetTableRowLabel(int panel, int control, int row, const std::string &label);
int GetTableRowLabel(int panel, int control, int row, std::string &label);
int GetActiveTableCell(int panel, int control, CellPoint &cell);
// The selected rows: first row (0 when none is selected) and their number.
int GetTableSelectedRows(int panel, int control, int &firstRow, int &count);
int SetTableSelectedRows(int panel, int control, int firstRow, int count);
int SetActiveTableCell(int panel, int control, CellPoint cell);
// Gives the control the keyboard focus (a table: its active cell), so that typing goes into it.
int SetActiveCtrl(int panel, int control);

// Canvases: drawings use the control's ATTR_PEN_COLOR and ATTR_PEN_WIDTH at the time of the call.
int CanvasDrawLine(int panel, int control, int x1, int y1, int x2, int y2);
int CanvasClear(int panel, int control);
int CanvasStartBatchDraw(int panel, int control);
int CanvasEndBatchDraw(int panel, int control);

// --- The tab control made of a canvas -----------------------------------------------------------
// Replaces the canvas by a tab control and returns the tab control's number (> 0).
int EasyTab_ConvertFromCanvas(int panel, int canvasControl);
// Loads each (panel number, where to store its handle) from the file as a page, in order.
[[nodiscard]] int EasyTab_LoadPanels(int panel, int tabControl, const std::string &fileName,
                                     std::initializer_list<std::pair<int, int *>> pages);
int EasyTab_RemovePanel(int panel, int tabControl, int pagePanel);
int EasyTab_SetActivePanel(int panel, int tabControl, int pagePanel);
int EasyTab_GetActivePanel(int panel, int tabControl, int &pagePanel);
int EasyTab_SetTabDimmed(int panel, int tabControl, int pagePanel, bool dimmed);
int EasyTab_GetTabDimmed(int panel, int tabControl, int pagePanel, bool &dimmed);
std::vector<int> EasyTab_Pages(int panel, int tabControl);

// --- Events from the window (called by the window's views on its thread) -------------------------
int DispatchCtrlEvent(int panel, int control, int event, int eventData1, int eventData2);
int DispatchPanelEvent(int panel, int event, int eventData1, int eventData2);
// A change of the active tab made by the user: updates the model and tells the tab's callback.
void UserChangedTab(int panel, int tabControl, int newPagePanel);

// --- Popups ------------------------------------------------------------------------------------
struct PopupRequest {
  enum class Kind { Message, Confirm, FileSelect, DirSelect, Panel } kind = Kind::Message;
  std::string title;
  std::string message;
  std::string directory;   // file and folder dialogs: where to start
  std::string defaultName; // file dialog: proposed name
  std::string filter;      // file dialog: "*.xml;*.par"
  bool save = false;       // file dialog: choosing a file to write
  int panel = 0;           // Kind::Panel: the panel shown as a modal popup
};
struct PopupAnswer {
  int result = 0;   // Message: 0; Confirm: 1 yes, 0 no; FileSelect: VAL_*; DirSelect: 1 chosen, 0 not
  std::string path; // FileSelect, DirSelect
};
using PopupHandler = std::function<PopupAnswer(const PopupRequest &)>;

enum FileSelectResult : int {
  VAL_NO_FILE_SELECTED = 0,
  VAL_EXISTING_FILE_SELECTED = 1,
  VAL_NEW_FILE_SELECTED = 2,
};

// Tests script the answers; the window installs real dialogs. The scripted responder wins. Without
// either, popups print their text to standard error and answer "no".
void SetPopupResponder(PopupHandler responder);
void SetPopupBackend(PopupHandler backend);

int MessagePopup(const std::string &title, const std::string &message);
[[nodiscard]] int ConfirmPopup(const std::string &title, const std::string &message);
[[nodiscard]] int FileSelectPopup(const std::string &directory, const std::string &defaultName,
                                  const std::string &filter, const std::string &title, bool save,
                                  std::string &path);
[[nodiscard]] int DirSelectPopup(const std::string &directory, const std::string &title, std::string &path);
// Shows the panel modally until RemovePopup; returns once it was shown.
int InstallPopup(int panel);
int RemovePopup(int panel);

// --- The main loop -----------------------------------------------------------------------------
struct LoopBackend {
  std::function<int()> run;      // runs until quit; returns the code given to quit
  std::function<void(int)> quit; // callable from any thread
};
void SetLoopBackend(LoopBackend backend);
int RunUserInterface();
int QuitUserInterface(int code);
using DeferredCallback = void (*)(void *callbackData);
[[nodiscard]] int PostDeferredCall(DeferredCallback callback, void *callbackData);
int ProcessSystemEvents();

// --- Views (the window's side) -----------------------------------------------------------------
class PanelView {
public:
  virtual ~PanelView() = default;
  // The pending changes of a control (bits of 1 << Change).
  virtual void Refresh(int control, unsigned changes) = 0;
  virtual void PanelChanged() = 0; // visibility, title, dimming, popup state
};
// Builds the view of a loaded panel, on the window's thread.
using ViewFactory = std::function<std::unique_ptr<PanelView>(int panel)>;
// Without a factory (the window ends) the views it made end too, on the window's thread.
void SetViewFactory(ViewFactory factory);
PanelView *ViewOf(int panel); // window's thread only
// The description the panel was loaded from (geometry, labels, kinds), with the tab controls made
// since; copies, so the caller may keep them.
std::optional<PanelDescription> DescriptionOf(int panel);
std::optional<ControlDescription> ControlDescriptionOf(int panel, int control);
// For a page of a tab control: the host panel and the tab control's number; {0, 0} otherwise.
std::pair<int, int> TabHostOf(int panel);
bool PanelVisible(int panel);
bool PanelIsPopup(int panel);

} // namespace ui
