#pragma once
// The time-switch transfers' progress on the tab: progress bar and status text, the stop toggle, the
// main window's "writing stopped" text and popups.
#include "timeswitch/core/ts_transfer_view.h"

class TabTransferView final : public TsTransferView {
public:
  void ProcessEvents() override;
  void ProcessDrawEvents() override;
  int32_t StopToggleValue() override;
  void SetStopToggleValue(int32_t value) override;
  void ShowStopToggle(bool visible) override;
  void SetWaitCursor(bool on) override;
  void SetProgressValue(int32_t percent) override;
  void SetProgressText(const std::string &text) override;
  void SetProgressBackgroundGrey() override;
  void SetProgressBackgroundToFill() override;
  void ShowProgress(bool visible) override;
  void ShowWriteStopped(bool visible) override;
  void ShowMessage(const std::string &text) override;
};
