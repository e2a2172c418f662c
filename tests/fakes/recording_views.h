/*
 * Fakes for the protocol's view and hook interfaces that append one text per call to a CallLog, so
 * a test can compare the whole sequence against an expected list of strings. RecordingTransferView
 * also answers stop-control queries by counting them, and RecordingTimeSwitch returns a flag the
 * test sets. Installed hands a view to an install function for one scope and passes nullptr on
 * leaving it.
 */
#pragma once
// Views and hooks that record what the protocol asked of them, as one text per call.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/protocol_hooks.h"
#include "state/main_state.h"

namespace fake {

// Guarded by a mutex because calls can be logged from the loop thread while the test thread reads
// them.
class CallLog {
public:
  void Add(std::string call) {
    std::lock_guard lock(mMutex);
    mCalls.push_back(std::move(call));
  }
  // Returns a copy, so the caller can inspect it while logging goes on.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mMutex);
    return mCalls;
  }
  void Clear() {
    std::lock_guard lock(mMutex);
    mCalls.clear();
  }

private:
  // Mutable so that the const Calls can lock it.
  mutable std::mutex mMutex;
  std::vector<std::string> mCalls;
};

class RecordingWinEventHandlers final : public WinEventHandlers, public CallLog {
public:
  void sendSerialNumberACKReceived() override { Add("sendSerialNumberACKReceived"); }
  void sendSerialEnds(int32_t ok) override { Add("sendSerialEnds(" + std::to_string(ok) + ")"); }
  void sendSerialSetParaResultReceived() override { Add("sendSerialSetParaResultReceived"); }
  void SetCommandWinBusyRepeat() override { Add("SetCommandWinBusyRepeat"); }
  void SetPasswordACK() override { Add("SetPasswordACK"); }
  void SetPaswordBussy() override { Add("SetPaswordBussy"); }
  void SetPasswordError() override { Add("SetPasswordError"); }
};

class RecordingLinkView final : public LinkView, public CallLog {
public:
  void ShowBusType(const std::string &name) override { Add("ShowBusType(" + name + ")"); }
  void HideLinkControls() override { Add("HideLinkControls"); }
  // Logged as, for example, "AddPortToRing(COM1,0)": label, then port id.
  void AddPortToRing(const std::string &label, int32_t portId) override {
    Add("AddPortToRing(" + label + "," + std::to_string(portId) + ")");
  }
  void SelectPortInRing(int32_t portId) override { Add("SelectPortInRing(" + std::to_string(portId) + ")"); }
  void RemovePortFromRing(int32_t portId) override {
    Add("RemovePortFromRing(" + std::to_string(portId) + ")");
  }
  void RefreshVisibilityAfterLinkLost() override { Add("RefreshVisibilityAfterLinkLost"); }
  void HandleDisplayRefreshAfterRead(int32_t stopped) override {
    Add("HandleDisplayRefreshAfterRead(" + std::to_string(stopped) + ")");
  }
  void HandleDisplayRefreshAfterWrite() override { Add("HandleDisplayRefreshAfterWrite"); }
  void ShowPriorityNote(const std::string &text) override { Add("ShowPriorityNote(" + text + ")"); }
};

class RecordingRequestView final : public RequestView, public CallLog {
public:
  void ShowCtrVersion(const std::string &text) override { Add("ShowCtrVersion(" + text + ")"); }
  void ShowParaLevel(const std::string &level) override { Add("ShowParaLevel(" + level + ")"); }
  void ShowMessage(const std::string &text) override { Add("ShowMessage(" + text + ")"); }
};

// Stops the transfer when asked for the stop control's value for the n-th time (and from then on when
// the stop stays pressed).
class RecordingTransferView : public TransferView, public CallLog {
public:
  // With stopAtQuery 0 the stop control never reads as pressed.
  explicit RecordingTransferView(int stopAtQuery = 0, bool stopStays = false)
      : mStopAt(stopAtQuery), mStays(stopStays) {}
  void ProcessEvents() override { Add("ProcessEvents"); }
  // With stopAt 3 and no stays, queries 1 and 2 return 0, query 3 returns 1 and query 4 returns 0
  // again; with stays, query 4 and later return 1. These queries are counted but not logged.
  int32_t StopControlValue() override {
    ++mQueries;
    return mQueries == mStopAt || (mStays && mStopAt > 0 && mQueries > mStopAt) ? 1 : 0;
  }
  void ResetStopControl() override { Add("ResetStopControl"); }
  void SetProgressValue(int32_t percent) override { Add("Value(" + std::to_string(percent) + ")"); }
  void SetProgressText(const std::string &text) override { Add("Text(" + text + ")"); }
  void SetProgressBackgroundGrey() override { Add("Grey"); }
  void SetProgressBackgroundToFill() override { Add("Fill"); }
  void ShowProgressControls(bool reading) override { Add(reading ? "ShowReading" : "ShowWriting"); }
  void HideProgressControls() override { Add("Hide"); }
  void ShowWriteStopped(bool visible) override { Add(visible ? "Stopped(1)" : "Stopped(0)"); }

private:
  int mStopAt;
  bool mStays;
  // Atomic so the count stays correct if queries come from more than one thread.
  std::atomic<int> mQueries{0};
};

class RecordingTimeSwitch final : public TimeSwitchHooks, public CallLog {
public:
  // Public, so a test sets the value that GetFlagTS returns; it starts at 1.
  int32_t flag = 1;
  int32_t GetFlagTS() override { return flag; }
  void SetCurrentParaInPrgList(const ParaEntry &entry) override {
    // Logged as id, value and status, for example "Para(1,10,0)".
    Add("Para(" + std::to_string(entry.id) + "," + entry.value + "," + std::to_string(entry.status) + ")");
  }
  void SetCurrentParaError(int32_t result) override { Add("Error(" + std::to_string(result) + ")"); }
};

// Installs a view for the scope of a test.
template <typename View, void (*Install)(View *)> class Installed {
public:
  // Construction installs the view, and destruction installs nullptr. Copying is deleted so the
  // removal happens only once.
  explicit Installed(View *view) { Install(view); }
  ~Installed() { Install(nullptr); }
  Installed(const Installed &) = delete;
  Installed &operator=(const Installed &) = delete;
};

} // namespace fake
