#pragma once
// The log-conversion tab (panel 6): the user picks a controller's log folder, which presets the date
// and time filter from its first and last log, adjusts the filter, starts the conversion in the
// thread pool, may cancel it with Esc, and opens the output folder. All callbacks run on the
// user-interface thread; the worker and what it shows run in a pool thread.
#include <functional>
#include <memory>
#include <string>

#include "logconv/core/conversion_worker.h"
#include "logconv/core/log_types.h"
#include "logconv/gui/worker_pause.h"
#include "platform/ui/runtime/ui_types.h"

namespace sk::logconv {

// Key presses reach the panel callback with the window layer's key code in event data 1; a discarded
// panel tells it too.
inline constexpr int EVENT_KEYPRESS = ui::EVENT_KEYPRESS;
inline constexpr int EVENT_DISCARD = 21;
inline constexpr int VAL_ESC_VKEY = ui::VAL_ESC_VKEY;

inline constexpr const char *kCancelTitle = "Cancel conversion !";

// Callbacks that MainGUI.uir binds by name.
int HandleSelectPathButton(int panel, int control, int event, void *callbackData, int eventData1,
                           int eventData2);
int HandleSaveLogFileButton(int panel, int control, int event, void *callbackData, int eventData1,
                            int eventData2);
int HandleOpenFolder(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// 1 swallows the event.
int HandlePanelLFC(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterLogConvCallbacks();

// The worker's end, on the user-interface thread: the run is over, the buttons come back.
void ConvertLog2ExcelFinished(int threadFunctionId, int returnValue, void *functionData);

// Presets the filter and the date and time fields from the first and the last log of the index.
void SetEventFilter(int panel);
// The date and time fields and the kind boxes into `filter`; a field that does not read as a valid
// date or time keeps the old value.
void GetEventFilterDataFromPanel(int panel, EventFilter &filter);

// Window start-up: key presses and clicks of the window reach the tab's panel callback.
void PrepareLogConvTab(int panel);

// The conversion state the tab and the worker share (state, events read, filter, serial number,
// folders, temporary index).
ConversionContext &LogConversion();
// The temporary index of the chosen folder; empty when there is none.
const std::string &TemporaryIndexPath();
// A worker is scheduled and its end has not been handled yet.
bool ConversionRunning();
// The tab's state: one per window run. A fresh one for a caller that cannot name the type (the test
// main makes one for each test): no index, no folders, default filter.
class LogConvTabState;
[[nodiscard]] std::shared_ptr<LogConvTabState> OpenLogConvTab();

// The Esc question. Yes saves what was read (or goes on saving), No stops, Cancel goes on reading.
enum class CancelAnswer { Yes, No, Cancel };
using CancelQuestion = std::function<CancelAnswer(const std::string &text, bool withCancel)>;
// Replaces the system's question box (tests); null restores it.
void SetCancelQuestion(CancelQuestion question);
// The clock on which Esc waits for the worker to stand at its next report before it asks (tests);
// null restores the steady clock. Kept by the tab's state.
void SetCancelWaitClock(PauseClock clock);

// Shows a folder in the desktop's file manager; false when that failed.
using FolderOpener = std::function<bool(const std::string &folder)>;
// Replaces the desktop's folder opener (tests); null restores it.
void SetFolderOpener(FolderOpener opener);

} // namespace sk::logconv
