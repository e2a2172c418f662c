#include "shell/gui/link_supervision.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/run_settings.h"
#include "protocol/send_slot.h"
#include "protocol/settings_file.h"
#include "shell/core/port_connect.h"
#include "shell/gui/link_supervision_state.h"
#include "shell/gui/main_window.h"
#include "shell/gui/main_window_layout.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/serial_number_entry.h"
#include "shell/gui/window_hooks.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"

namespace {

using namespace main_layout;

constexpr uint32_t kPresencePollMs = 200;
constexpr int32_t kConnectWaitMs = 1200;
constexpr int32_t kAbsentTimeoutMs = 100;
constexpr int32_t kAbsentMobileTimeoutMs = 10000;
constexpr ParaNumber kSerialNumberPara = 0x927;
constexpr double kIntervalSeconds = 1.0;
constexpr double kDoorControlIntervalSeconds = 0.05;

LinkSupervision &Supervision() {
  return LinkSupervision::Current();
}

std::mutex gSettingsMutex;
std::function<int32_t(int32_t)> gConnector;
std::function<uint32_t()> gTickSource;

uint32_t TickCount() {
  std::function<uint32_t()> source;
  {
    std::lock_guard lock(gSettingsMutex);
    source = gTickSource;
  }
  if (source) {
    return source();
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Threads of their own whose handles the callbacks do not keep; counted so that quit and tests can
// wait for them.
std::mutex gThreadsMutex;
std::condition_variable gThreadsEnded;
int gThreadsRunning = 0;

void StartLinkThread(void (*body)()) {
  {
    std::lock_guard lock(gThreadsMutex);
    ++gThreadsRunning;
  }
  std::thread([body] {
    body();
    std::lock_guard lock(gThreadsMutex);
    --gThreadsRunning;
    gThreadsEnded.notify_all();
  }).detach();
}

// A window exchange (door command, inputs, serial number, password) that started after the tick's
// own check waits for its reply in a window-event mode: an exchange of the tick now would take that
// reply for its own, or the window's reply would be taken as the tick's. Checked under the bus lock,
// which the window holds while it starts such an exchange.
bool WindowExchangePending() {
  return Main().ctr_comm != 0;
}

// The tick's exchange may go out: its lock is held and no window exchange waits for a reply.
bool BusFree(const LockHold &lock) {
  return lock.Held() && !WindowExchangePending();
}

void SetTimerInterval(double seconds) {
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_INTERVAL, seconds);
}

void EnableTimer(int on) {
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, on);
}

void ShowControl(int control, bool visible) {
  ui::SetCtrlAttribute(Win().handle, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}

// Sets a numeric control only when it shows another value, so an unchanged value costs no redraw.
void ShowNumber(int control, uint32_t number) {
  unsigned shown = 0;
  if (ui::GetCtrlVal(Win().handle, control, shown) != ui::UI_OK || shown != number) {
    ui::SetCtrlVal(Win().handle, control, number);
  }
}

bool TransferQueued() {
  const int32_t request = Main().ctr_comm_was.load();
  return request >= CTR_COMM_READ_LIST && request <= CTR_COMM_WRITE_TIME_TABLE;
}

void RunQueuedTransfer() {
  int32_t request = Main().ctr_comm_was.load();
  if (!TransferQueued() || !Main().ctr_comm_was.compare_exchange_strong(request, CTR_COMM_NONE)) {
    return;
  }
  Supervision().transferRunning = true;
  const WindowHooks &hooks = GetWindowHooks();
  switch (request) {
  case CTR_COMM_READ_LIST:
    ReadCtrToPc();
    break;
  case CTR_COMM_WRITE_LIST:
    WritePcToCtr();
    break;
  case CTR_COMM_READ_TIME_TABLE:
  default:
    // The time-switch tab dims only its own controls and the other tabs: Disconnect, which would cut
    // a write in the middle, is dimmed as for a parameter transfer, and given back at its end.
    HandleVisibilityADJ();
    CallHook(request == CTR_COMM_READ_TIME_TABLE ? hooks.readTimeTable : hooks.writeTimeTable);
    HandleVisibilityADJ();
    break;
  }
  Supervision().transferRunning = false;
  Supervision().askedPort = -1;
  Supervision().connectWaiting = false;
}

bool CtrVersionShown() {
  std::string text;
  ui::GetCtrlVal(Win().handle, kControllerVersion, text);
  return !text.empty();
}

int32_t AbsentReplyTimeoutMs() {
  return isEnabledMobilenetwork() != 0 ? kAbsentMobileTimeoutMs : kAbsentTimeoutMs;
}

// The library ends the wait for a lost reply at once, which is right for a controller that is there
// (one lost reply is asked again at the next poll) but would poll one that is gone as fast as the timer
// ticks: once a poll of the absent controller went unanswered, it is asked again only when its absent
// reply time-out has passed.
bool AbsentControllerDue(uint32_t now) {
  return Main().ctr_present != 0 || !Supervision().lastPingUnanswered.load() ||
         now - Supervision().lastPingTick.load() >= static_cast<uint32_t>(AbsentReplyTimeoutMs());
}

void PresencePoll() {
  const uint32_t now = TickCount();
  if (now - Supervision().lastPollTick.load() <= kPresencePollMs || !AbsentControllerDue(now)) {
    return;
  }
  int32_t r = 0;
  uint32_t answersBefore = 0;
  {
    const auto lock = TakeBusLock();
    if (!BusFree(lock)) {
      return;
    }
    Supervision().lastPingTick = TickCount();
    answersBefore = AnswersSoFar();
    r = DataExchangeEvent(CtrCommand::PingCtr, 0, nullptr);
  }
  Supervision().lastPingUnanswered = r == WAIT_TIMEOUT_RESULT && Main().ctr_present == 0;
  // One lost poll of a controller that answered other requests since the last poll is a lost reply,
  // not a lost controller: a second one in a row, or one with nothing answered between, is.
  const bool othersAnswered = answersBefore != Supervision().answersAtLastPoll.load();
  const bool lostReplyOnly =
      r == WAIT_TIMEOUT_RESULT && Main().ctr_present != 0 && othersAnswered && !Supervision().lastPollMissed;
  Supervision().lastPollMissed = lostReplyOnly;
  Supervision().answersAtLastPoll = AnswersSoFar();
  if (r == WAIT_TIMEOUT_RESULT) {
    if (!lostReplyOnly) { // a lost reply only is asked again at the next poll
      SetCtrPresent(0);
      UseAbsentReplyTimeout();
      SetBusPrtlState(-1, 1);
    }
  } else if (r != WAIT_FAILED_RESULT) {
    // Any answer, busy included, shows the controller is there.
    if (Main().ctr_present == 0 || !CtrVersionShown() || Link().Data().info_version_ctr[0] == 0) {
      {
        const auto lock = TakeBusLock();
        if (!BusFree(lock)) {
          return;
        }
        (void)GetSwVersion(); // a version not read is asked for again at the next poll
      }
      SetEventTimeout(Settings().slParaTimeoutG);
      SetCtrPresent(1);
    }
  }
  Supervision().lastPollTick = TickCount();
}

void PollDoorCycles() {
  int32_t r = 0;
  {
    const auto lock = TakeBusLock();
    if (!BusFree(lock)) {
      return;
    }
    r = DataExchangeEvent(CtrCommand::GetDoorCycles, 0, nullptr);
  }
  if (r == EV_DOOR_CYCLES) {
    ShowNumber(kDoorCycles, Link().Data().ulDoorCycleCntG);
    ShowControl(kDoorCycles, true);
  } else if (r == EV_NOT_IN_PARA) {
    const auto lock = TakeBusLock();
    if (BusFree(lock)) {
      (void)EnterPara(); // the next poll finds out whether it took
    }
  } else if (r != EV_BUSY) {
    ShowControl(kDoorCycles, false);
  }
}

// The reply is caught in the dispatcher's one-shot slot: it never enters the parameter list, so the
// list cannot lose an entry of its own, and it must name the serial-number parameter.
void PollSerialNumber() {
  const auto lock = TakeBusLock();
  if (!BusFree(lock)) {
    return;
  }
  bool shown = false;
  unsigned value = 0;
  const uint8_t number[2] = {kSerialNumberPara & 0xFF, kSerialNumberPara >> 8};
  int32_t r = 0;
  for (int tries = 0; tries < 3; ++tries) {
    r = DataExchangeEvent(CtrCommand::JumpToPara, 2, number);
    // Whether parametrisation was entered shows in the next answer.
    if (r == EV_NOT_IN_PARA) {
      (void)EnterPara();
    } else if (r == EV_ACK) {
      break;
    }
  }
  if (r == EV_ACK) {
    ArmParaReplySlot();
    for (int tries = 0; tries < 3; ++tries) {
      r = DataExchangeEvent(CtrCommand::ReadNextPara, 0, nullptr);
      if (r == EV_NOT_IN_PARA) {
        (void)EnterPara(); // the serial number is read at the next poll
        break;
      }
      if (r == EV_PARA) {
        break;
      }
    }
    const auto reply = TakeParaReplySlot();
    shown = r == EV_PARA && reply && reply->id == kSerialNumberPara && reply->status == 0 &&
            std::sscanf(reply->value, "%u", &value) == 1;
  }
  // The field the user is typing into keeps what he typed and stays where it is, and so does the
  // number it is compared with when he leaves it: a change is one the user made.
  if (SerialNumberBeingEdited()) {
    return;
  }
  if (shown) {
    Win().ulSerNumG = value;
    ShowNumber(kSerialNumber, value);
  }
  ShowControl(kSerialNumber, shown);
}

void PollParametrisationTab() {
  switch (Supervision().pollPhase.load()) {
  case 0:
    PollDoorCycles();
    break;
  case 1:
    PollSerialNumber();
    break;
  default:
    if (Main().ctr_present == 1) {
      const auto lock = TakeBusLock();
      if (BusFree(lock)) {
        (void)GetParaLevel(); // polled again at the next tick
      }
    }
    break;
  }
  Supervision().pollPhase = (Supervision().pollPhase.load() + 1) % 3;
  HandleVisibilityADJ();
}

void PollActiveTab(int active) {
  // An absent controller gets the presence poll only, which finds it again first.
  if (Main().ctr_present == 0) {
    if (active == Win().adjustor_handleG || active == Win().zorvik_production_test_handleG) {
      HandleVisibilityADJ();
    }
    return;
  }
  if (active == Win().adjustor_handleG || active == Win().zorvik_production_test_handleG) {
    PollParametrisationTab();
  } else if (active == Win().doorcontrol_handleG) {
    CallHook(GetWindowHooks().timerDC);
  } else if (active == Win().timeswitch_handleG) {
    if (Main().ctr_present == 1) {
      {
        const auto lock = TakeBusLock();
        if (BusFree(lock)) {
          (void)GetParaLevel(); // polled again at the next tick
        }
      }
      HandleVisibilityADJ();
    }
  }
}

template <typename Request> void UntilDone(Request request, int attempts) {
  const auto lock = TakeBusLock();
  for (int i = 0; i < attempts && BusFree(lock) && request() == 0; ++i) {
  }
}

} // namespace

int HandleTimer(int, int event, void *, int, int) {
  if (event != ui::EVENT_TIMER_TICK) {
    return 0;
  }
  if (Main().subscribed == 0) {
    // A transfer queued while no port is open (none chosen, the port closed or its connect refused)
    // would wait for good with the window dimmed: it runs now, learns at once that no frame can go
    // out, and ends with its message.
    if (Main().ctr_comm == 1 && TransferQueued()) {
      SetSendSlotPortGone(true);
      RunQueuedTransfer();
    }
    return 0;
  }
  if (Main().ctr_comm == 1) {
    RunQueuedTransfer();
    return 0;
  }
  // Without its lock the tick could run under a change of port or quit.
  const auto pollLock = TakePollLock();
  if (!pollLock.Held()) {
    return 0;
  }
  PresencePoll();
  HandleVisibilityCTR();
  HandleVisibilityDC();
  CallHook(GetWindowHooks().visibilityTS);
  int active = 0;
  ui::EasyTab_GetActivePanel(Win().handle, Win().tabCtrlG, active);
  if (active != Supervision().lastActivePanel) {
    TabChanged(active, Supervision().lastActivePanel);
  }
  PollActiveTab(active);
  Supervision().lastActivePanel = active;
  return 0;
}

void TabChanged(int newPanel, int oldPanel) {
  if (oldPanel != 0 && oldPanel == Win().doorcontrol_handleG) {
    CallHook(GetWindowHooks().initDC);
  } else if (oldPanel != 0 && oldPanel == Win().timeswitch_handleG) {
    SetFlagTS(0);
  }
  if (newPanel == Win().adjustor_handleG) {
    SetTimerInterval(kIntervalSeconds);
    UntilDone(EnterPara, 4);
    ui::SetCtrlAttribute(Win().handle, kSerialNumber, ui::ATTR_DIMMED, 0);
  } else if (newPanel == Win().doorcontrol_handleG) {
    UntilDone(LeavePara, 4);
    SetTimerInterval(kDoorControlIntervalSeconds);
    ui::SetCtrlAttribute(Win().handle, kSerialNumber, ui::ATTR_DIMMED, 1);
  } else if (newPanel == Win().timeswitch_handleG) {
    SetFlagTS(1);
    UntilDone(EnterPara, 1);
    SetTimerInterval(kIntervalSeconds);
    ui::SetCtrlAttribute(Win().handle, kSerialNumber, ui::ATTR_DIMMED, 1);
  } else {
    SetTimerInterval(kIntervalSeconds);
  }
}

int HandleComPort(int panel, int control, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  const bool wasConnected = Main().subscribed != 0;
  // The change goes on also without the lock: a tick that cannot take it does nothing.
  LockHold pollLock;
  if (wasConnected) {
    EnableTimer(0);
    pollLock = TakePollLock();
    Main().subscribed = 0;
    // Refused only for a port with no entry or one already free: nothing is left to close.
    (void)DisconnectBus(GetComPort());
    Supervision().askedPort = -1;
    ShowControl(kBusLabel, false);
    ShowControl(kBusType, false);
  }
  int id = -1;
  ui::GetCtrlVal(panel, control, id);
  if (id < 0) {
    ui::SetCtrlAttribute(Win().handle, kConnectButton, ui::ATTR_DIMMED, 1);
  } else {
    std::function<int32_t(int32_t)> connect;
    {
      std::lock_guard lock(gSettingsMutex);
      connect = gConnector;
    }
    const int32_t result = connect ? connect(id) : -1;
    if (result < 0) {
      // Refused at once: the half-made entry is closed so that choosing the port again can work.
      (void)DisconnectBus(id);
      ui::SetCtrlIndex(panel, control, 0);
      const int32_t error = TakeLastConnectError();
      ui::MessagePopup(kWindowTitle,
                       PortOpenFailureText(error, error != 0 ? DevicePathOfPortId(id) : std::string()));
    } else {
      Supervision().askedPort = id;
      Supervision().connectPanel = panel;
      Supervision().connectControl = control;
      Supervision().connectWaiting = true;
      StartLinkThread(WaitForConnect);
    }
  }
  if (wasConnected) {
    pollLock.Release();
    EnableTimer(1);
  }
  return 0;
}

void WaitForConnect() {
  ProtocolClock().SleepMs(kConnectWaitMs);
  Supervision().connectWaiting = false;
  if (Main().subscribed == 0) {
    // A connection that completes later is still taken over by the bus-event callback.
    ui::SetCtrlIndex(Supervision().connectPanel, Supervision().connectControl, 0);
    ui::MessagePopup(kWindowTitle, "Could not open port!");
  }
}

int HandleConnectButton(int, int control, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  ui::Value label;
  ui::GetCtrlAttribute(Win().handle, control, ui::ATTR_LABEL_TEXT, label);
  if (ui::ValueAsText(label) == "Connect") {
    // Connect takes the ring's port again as choosing it there does: a port that went away with the
    // controller (an adapter pulled out and put back) is opened, and an open one is detected afresh, as
    // a line the library took for bus master while the controller was silent needs.
    int id = -1;
    if (!Supervision().connectWaiting && ui::GetCtrlVal(Win().handle, kPortRing, id) == ui::UI_OK &&
        id >= 0) {
      if (Main().subscribed == 0) {
        DisconnectOpenPort(); // what the library keeps of the lost connection
      }
      HandleComPort(Win().handle, kPortRing, ui::EVENT_COMMIT, nullptr, 0, 0);
    }
    EnableTimer(1);
    ui::SetCtrlAttribute(Win().handle, control, ui::ATTR_DIMMED, 1);
    return 0;
  }
  EnableTimer(0);
  StartLinkThread(RunDisconnect);
  return 0;
}

void RunDisconnect() {
  {
    const auto pollLock = TakePollLock();
    SendFrame(CtrCommand::LeavePara, 0, nullptr);
    if (WaitForEvent() != EV_ACK) {
      SendFrame(CtrCommand::LeavePara, 0, nullptr);
    }
  }
  // A password or serial-number edit waiting for its reply ends with the link.
  setWinEvent(WINEVENT_NONE);
  SetCtrComm(0);
  SetCtrPresent(0);
  HandleVisibilityADJ();
  HandleVisibilityCTR();
  HandleVisibilityDC();
  CallHook(GetWindowHooks().visibilityTS);
}

void UseAbsentReplyTimeout() {
  SetEventTimeout(AbsentReplyTimeoutMs());
}

void RegisterLinkSupervisionCallbacks() {
  ui::RegisterCtrlCallback("HandleComPort", HandleComPort);
  ui::RegisterCtrlCallback("HandleConnectButton", HandleConnectButton);
}

void SetPortConnector(std::function<int32_t(int32_t)> connect) {
  std::lock_guard lock(gSettingsMutex);
  gConnector = std::move(connect);
}

void SetTickSource(std::function<uint32_t()> source) {
  std::lock_guard lock(gSettingsMutex);
  gTickSource = std::move(source);
}

void DisconnectOpenPort() {
  const int32_t asked = Supervision().askedPort.exchange(-1);
  if (Main().subscribed != 0) {
    Main().subscribed = 0;
    // Refused only for a port with no entry or one already free: nothing is left to close.
    (void)DisconnectBus(GetComPort());
  } else if (asked >= 0) {
    (void)DisconnectBus(asked);
  }
}

bool QueuedTransferRunning() {
  return Supervision().transferRunning;
}

void JoinLinkThreads() {
  std::unique_lock lock(gThreadsMutex);
  gThreadsEnded.wait(lock, [] { return gThreadsRunning == 0; });
}

RUN_OBJECT_STORAGE(LinkSupervision)

std::shared_ptr<LinkSupervision> OpenLinkSupervision() {
  return std::make_shared<LinkSupervision>();
}
