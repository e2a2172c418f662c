// The console stand-ins: on the command line there is no window, so the window's controls are not
// shown and messages go to standard error.
#include "protocol/protocol_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kvb_vov2.h"
#include "state/main_state.h"

namespace {

// Without a window nobody can finish a window-event mode; end it so that the link is not held busy.
class ConsoleWinEventHandlers final : public WinEventHandlers {
public:
  // No handler shows anything; sendSerialEnds drops its result and every handler only clears the
  // window-event mode.
  void sendSerialNumberACKReceived() override { setWinEvent(WINEVENT_NONE); }
  void sendSerialEnds(int32_t) override { setWinEvent(WINEVENT_NONE); }
  void sendSerialSetParaResultReceived() override { setWinEvent(WINEVENT_NONE); }
  void SetCommandWinBusyRepeat() override { setWinEvent(WINEVENT_NONE); }
  void SetPasswordACK() override { setWinEvent(WINEVENT_NONE); }
  void SetPaswordBussy() override { setWinEvent(WINEVENT_NONE); }
  void SetPasswordError() override { setWinEvent(WINEVENT_NONE); }
};

class ConsoleLinkView final : public LinkView {
public:
  void ShowBusType(const std::string &) override {}
  void HideLinkControls() override {}
  void AddPortToRing(const std::string &, int32_t) override {}
  void SelectPortInRing(int32_t) override {}
  void RemovePortFromRing(int32_t) override {}
  void RefreshVisibilityAfterLinkLost() override {}
  void HandleDisplayRefreshAfterRead(int32_t) override {}
  void HandleDisplayRefreshAfterWrite() override {}
  // Written only when the variable named by KVB_TRACE_LEVEL_ENV parses to a number above 0; unset,
  // 0 or non-numeric text (atoi gives 0) keeps the note silent.
  void ShowPriorityNote(const std::string &text) override {
    const char *level = std::getenv(KVB_TRACE_LEVEL_ENV);
    if (level != nullptr && std::atoi(level) > 0) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    }
  }
};

class ConsoleRequestView final : public RequestView {
public:
  void ShowCtrVersion(const std::string &) override {}
  void ShowParaLevel(const std::string &) override {}
  // Flushed so the text is out before the caller goes on.
  void ShowMessage(const std::string &text) override {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
};

// Every progress call does nothing, so a command-line transfer shows no progress.
class ConsoleTransferView final : public TransferView {
public:
  void ProcessEvents() override {}
  // Returns 0 on every call, as no stop control exists to change it.
  int32_t StopControlValue() override { return 0; }
  void ResetStopControl() override {}
  void SetProgressValue(int32_t) override {}
  void SetProgressText(const std::string &) override {}
  void SetProgressBackgroundGrey() override {}
  void SetProgressBackgroundToFill() override {}
  void ShowProgressControls(bool) override {}
  void HideProgressControls() override {}
  void ShowWriteStopped(bool) override {}
};

class NoTimeSwitch final : public TimeSwitchHooks {
public:
  // Reports the flag as 0 on every call, and both store setters drop what they are given.
  int32_t GetFlagTS() override { return 0; }
  void SetCurrentParaInPrgList(const ParaEntry &) override {}
  void SetCurrentParaError(int32_t) override {}
};

ConsoleWinEventHandlers gConsoleHandlers;
ConsoleLinkView gConsoleLinkView;
ConsoleRequestView gConsoleRequestView;
ConsoleTransferView gConsoleTransferView;
NoTimeSwitch gNoTimeSwitch;

// Each slot starts at its console object, so a Get call before any registration still returns a
// usable object; the atomic store and load hand a whole pointer between registration and lookup.
std::atomic<WinEventHandlers *> gHandlers{&gConsoleHandlers};
std::atomic<LinkView *> gLinkView{&gConsoleLinkView};
std::atomic<RequestView *> gRequestView{&gConsoleRequestView};
std::atomic<TransferView *> gTransferView{&gConsoleTransferView};
std::atomic<TimeSwitchHooks *> gTimeSwitch{&gNoTimeSwitch};

// A nullptr value installs the fallback, so a slot never holds nullptr and the Get functions
// dereference without a check.
template <typename T> void Install(std::atomic<T *> &slot, T *value, T &fallback) {
  slot.store(value != nullptr ? value : &fallback);
}

} // namespace

void SetWinEventHandlers(WinEventHandlers *handlers) {
  // The static_cast gives the fallback the base type, so that T is deduced the same from the slot,
  // the value and the fallback.
  Install(gHandlers, handlers, *static_cast<WinEventHandlers *>(&gConsoleHandlers));
}
void SetLinkView(LinkView *view) {
  Install(gLinkView, view, *static_cast<LinkView *>(&gConsoleLinkView));
}
void SetRequestView(RequestView *view) {
  Install(gRequestView, view, *static_cast<RequestView *>(&gConsoleRequestView));
}
void SetTransferView(TransferView *view) {
  Install(gTransferView, view, *static_cast<TransferView *>(&gConsoleTransferView));
}
void SetTimeSwitchHooks(TimeSwitchHooks *hooks) {
  Install(gTimeSwitch, hooks, *static_cast<TimeSwitchHooks *>(&gNoTimeSwitch));
}

// The reference names whatever was installed at the time of the call; a later Set call does not
// change a reference already taken.
WinEventHandlers &GetWinEventHandlers() {
  return *gHandlers.load();
}
LinkView &GetLinkView() {
  return *gLinkView.load();
}
RequestView &GetRequestView() {
  return *gRequestView.load();
}
TransferView &GetTransferView() {
  return *gTransferView.load();
}
TimeSwitchHooks &GetTimeSwitchHooks() {
  return *gTimeSwitch.load();
}
