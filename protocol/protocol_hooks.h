#pragma once
// Calls from the protocol layer up into the window, the shell and the time-switch store. The upper
// layers register their implementations at start-up; until then (and in command-line mode) the console
// implementations stand in. A registered object must live for the rest of the run.
#include <cstdint>
#include <string>

#include "protocol/para_list.h"

// Replies that arrive while the window waits in a window-event mode (no thread blocks then).
class WinEventHandlers {
public:
  virtual ~WinEventHandlers() = default;
  virtual void sendSerialNumberACKReceived() = 0;
  virtual void sendSerialEnds(int32_t result) = 0;
  virtual void sendSerialSetParaResultReceived() = 0;
  virtual void SetCommandWinBusyRepeat() = 0;
  virtual void SetPasswordACK() = 0;
  virtual void SetPaswordBussy() = 0;
  virtual void SetPasswordError() = 0;
};

// What the bus-event callback shows of the link, and the refreshes it forwards.
class LinkView {
public:
  virtual ~LinkView() = default;
  virtual void ShowBusType(const std::string &name) = 0;                    // control 32 of the main window
  virtual void HideLinkControls() = 0;                                      // controls 31 and 32 hidden
  virtual void AddPortToRing(const std::string &label, int32_t portId) = 0; // control 3
  virtual void SelectPortInRing(int32_t portId) = 0;   // first item from 1 whose value is portId
  virtual void RemovePortFromRing(int32_t portId) = 0; // first item from 1 whose value is portId
  virtual void RefreshVisibilityAfterLinkLost() = 0;   // controller, door-control, time-switch
  virtual void HandleDisplayRefreshAfterRead(int32_t stopped) = 0;
  virtual void HandleDisplayRefreshAfterWrite() = 0;
  // Linux: the bus library runs without real-time priority (said once a run). The library's trace has
  // the details; the command line also writes it to standard error when a trace level is set.
  virtual void ShowPriorityNote(const std::string &) {}
};

// What the controller requests show.
class RequestView {
public:
  virtual ~RequestView() = default;
  virtual void ShowCtrVersion(const std::string &text) = 0; // text box control 7 of the main window
  virtual void ShowParaLevel(const std::string &level) = 0; // control 34 of the main window
  // A popup titled "KVB Servicekit v1.29" in window mode; standard error on the command line.
  virtual void ShowMessage(const std::string &text) = 0;
};

// The transfer progress on the parametrisation tab (controls 7, 21 to 24) and control 33 of the main
// window.
class TransferView {
public:
  virtual ~TransferView() = default;
  virtual void ProcessEvents() = 0;
  virtual int32_t StopControlValue() = 0; // control 7
  virtual void ResetStopControl() = 0;
  virtual void SetProgressValue(int32_t percent) = 0;        // control 21
  virtual void SetProgressText(const std::string &text) = 0; // control 22
  virtual void SetProgressBackgroundGrey() = 0;              // control 21 attribute 981 := 0xC0C0C0
  virtual void SetProgressBackgroundToFill() = 0;            // attribute 981 := attribute 980
  virtual void ShowProgressControls(bool reading) = 0;       // 21, 22 and 23 (reading) or 24 (writing)
  virtual void HideProgressControls() = 0;                   // 21 to 24
  virtual void ShowWriteStopped(bool visible) = 0;           // control 33 of the main window
};

// The time-switch store of the time-switch module.
class TimeSwitchHooks {
public:
  virtual ~TimeSwitchHooks() = default;
  virtual int32_t GetFlagTS() = 0;
  virtual void SetCurrentParaInPrgList(const ParaEntry &entry) = 0;
  virtual void SetCurrentParaError(int32_t result) = 0;
};

// nullptr puts the console implementation back.
void SetWinEventHandlers(WinEventHandlers *handlers);
void SetLinkView(LinkView *view);
void SetRequestView(RequestView *view);
void SetTransferView(TransferView *view);
void SetTimeSwitchHooks(TimeSwitchHooks *hooks);

WinEventHandlers &GetWinEventHandlers();
LinkView &GetLinkView();
RequestView &GetRequestView();
TransferView &GetTransferView();
TimeSwitchHooks &GetTimeSwitchHooks();
