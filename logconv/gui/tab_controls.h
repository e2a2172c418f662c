#pragma once
// The log-conversion tab's controls by number, and the few things done to them from both the
// user-interface thread and the worker's.
#include <string>

namespace sk::logconv {

enum LogConvControl : int {
  kSelectFolderButton = 2, // both buttons are dimmed while a conversion runs
  kConvertButton = 3,
  kOpenFolderButton = 4,
  kFromDate = 5,
  kFromTime = 6,
  kToDate = 7,
  kToTime = 8,
  kFirstKindBox = 9, // 9 to 16: the event-kind check boxes
  kLastKindBox = 16,
  kFileProgress = 19,
  kEventProgress = 20,
  kControllerFolder = 21,
  kOutputPattern = 23,
  kStatusText = 25,
  kPhaseText = 26,
};

inline constexpr const char *kPhase0Text = "Phase 0 of 2";

// The control back to the value that MainGUI.uir gives it.
void DefaultCtrl(int panel, int control);
void Dim(int panel, int control, bool dimmed);
void Show(int panel, int control, bool visible);
// A progress bar back to its start: no value, an empty label.
void ResetProgressBar(int panel, int control);

} // namespace sk::logconv
