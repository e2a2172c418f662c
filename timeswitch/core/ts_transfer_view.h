#pragma once
// What the time-switch transfers show on the time-switch tab: its progress bar (control 29), status text
// (control 20), stop toggle (control 12), the wait cursor, control 33 of the main window and popups.
// The tab registers its view with the current time switch (ts_data.h); until then (and on the command
// line) nothing is shown, the stop toggle reads 0 and popups go to standard error.
#include <cstdint>
#include <string>

class TsTransferView {
public:
  virtual ~TsTransferView() = default;
  virtual void ProcessEvents() = 0;     // lets the user interface handle pending events
  virtual void ProcessDrawEvents() = 0; // pending drawing
  virtual int32_t StopToggleValue() = 0;
  virtual void SetStopToggleValue(int32_t value) = 0;
  virtual void ShowStopToggle(bool visible) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void SetProgressValue(int32_t percent) = 0;
  virtual void SetProgressText(const std::string &text) = 0;
  virtual void SetProgressBackgroundGrey() = 0;   // light grey 0xC0C0C0
  virtual void SetProgressBackgroundToFill() = 0; // the bar looks full
  virtual void ShowProgress(bool visible) = 0;    // bar and status text
  virtual void ShowWriteStopped(bool visible) = 0;
  // A popup titled "KVB Servicekit v1.29".
  virtual void ShowMessage(const std::string &text) = 0;
};

// nullptr puts the silent view back. The view must outlive its use or the time switch.
void SetTsTransferView(TsTransferView *view);
TsTransferView &GetTsTransferView();
