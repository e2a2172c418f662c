#pragma once
// The protocol's views as the window shows them: the port ring and bus information of the main window,
// the controller's version and password level, popups, and the list transfers' progress on the
// parametrisation tab.
#include "protocol/protocol_hooks.h"
#include "shell/gui/serial_password.h"

class WindowLinkView final : public LinkView {
public:
  void ShowBusType(const std::string &name) override;
  void HideLinkControls() override;
  void AddPortToRing(const std::string &label, int32_t portId) override;
  void SelectPortInRing(int32_t portId) override;
  void RemovePortFromRing(int32_t portId) override;
  void RefreshVisibilityAfterLinkLost() override;
  void HandleDisplayRefreshAfterRead(int32_t stopped) override;
  void HandleDisplayRefreshAfterWrite() override;
};

class WindowRequestView final : public RequestView {
public:
  void ShowCtrVersion(const std::string &text) override;
  void ShowParaLevel(const std::string &level) override;
  void ShowMessage(const std::string &text) override;
};

class WindowTransferView final : public TransferView {
public:
  void ProcessEvents() override;
  int32_t StopControlValue() override;
  void ResetStopControl() override;
  void SetProgressValue(int32_t percent) override;
  void SetProgressText(const std::string &text) override;
  void SetProgressBackgroundGrey() override;
  void SetProgressBackgroundToFill() override;
  void ShowProgressControls(bool reading) override;
  void HideProgressControls() override;
  void ShowWriteStopped(bool visible) override;
};

// Replies in the window's window-event modes reach the tab that started the exchange.
class WindowWinEventHandlers final : public SerialPasswordWinEvents {
public:
  void SetCommandWinBusyRepeat() override;
};

// Installs the views for as long as it lives.
class InstalledWindowViews {
public:
  InstalledWindowViews();
  ~InstalledWindowViews();
  InstalledWindowViews(const InstalledWindowViews &) = delete;
  InstalledWindowViews &operator=(const InstalledWindowViews &) = delete;
  WindowLinkView &Link() { return mLink; }

private:
  WindowLinkView mLink;
  WindowRequestView mRequest;
  WindowTransferView mTransfer;
  WindowWinEventHandlers mWinEvents;
};
