#include "shell/gui/door_control_send.h"

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/runtime/window_locks.h"
#include "protocol/ctr_events.h"
#include "protocol/link_clock.h"
#include "protocol/request_retry.h"
#include "protocol/send_slot.h"
#include "shell/gui/door_control_state.h"
#include "state/main_state.h"

namespace {

constexpr double kWatchIntervalSeconds = 0.1;

constexpr const char *kDoorStateUnknownText =
    "The controller did not acknowledge the door command and no longer answers:\n"
    "the state of the door is unknown!";

bool IsTabMode(int32_t mode) {
  return mode == WINEVENT_DOOR_COMMAND || mode == WINEVENT_SET_INPUTS;
}

int WatchTick(int, int event, void *, int, int) {
  if (event == ui::EVENT_TIMER_TICK) {
    EndUnansweredWinEvent();
  }
  return 0;
}

// Caller holds the tab's sendMutex.
void WatchForTheReply(DoorControlState &tab) {
  tab.sentAtMs = ProtocolClock().NowMs();
  if (tab.watchTimer <= 0) {
    tab.watchTimer = ui::NewAsyncTimer(kWatchIntervalSeconds, -1, 1, WatchTick, nullptr);
  } else {
    ui::SetAsyncTimerAttribute(tab.watchTimer, ui::ASYNC_ATTR_ENABLED, 1);
  }
}

// A frame still parked (the previous command, sent back to back) would be replaced by the next one and
// never reach the controller: wait, serving the window's events, until a send slot has taken it. A
// line that grants no slot within the reply time-out keeps the old behaviour.
void WaitForFreeParkingPlace() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetEventTimeout());
  while (GetSendSlotState() == SendSlotState::FrameParked && std::chrono::steady_clock::now() < limit) {
    ui::ProcessSystemEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// An acknowledge names no command: a command sent before the last one's acknowledge came would take
// that acknowledge for its own, and were its own lost it would never go out again (a release lost so
// leaves the door held). The next command waits, serving the window's events, until the last one is
// acknowledged or given up. False when the controller was lost meanwhile: nothing is sent to an
// absent controller.
bool WaitForTheLastAcknowledge() {
  if (!IsTabMode(getWinEvent())) {
    return true;
  }
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(GetEventTimeout()) * (TIMEOUT_COUNT + 1);
  while (IsTabMode(getWinEvent()) && std::chrono::steady_clock::now() < limit) {
    ui::ProcessSystemEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return isCtrPresent() != 0;
}

struct QueuedSend {
  int32_t mode = 0;
  uint8_t command = 0;
  std::vector<uint8_t> data;
};

} // namespace

void SendInWinEventMode(int32_t mode, uint8_t command, uint8_t length, const uint8_t *data) {
  // While a send waits, the window's events run, and with them the next click's handler: its request
  // goes out after the waiting one is acknowledged, never before it (a release ahead of its press
  // would leave the door button held).
  thread_local bool tSending = false;
  thread_local std::deque<QueuedSend> tQueued;
  tQueued.push_back(QueuedSend{mode, command, std::vector<uint8_t>(data, data + length)});
  if (tSending) {
    return;
  }
  tSending = true;
  while (!tQueued.empty()) {
    const QueuedSend next = std::move(tQueued.front());
    tQueued.pop_front();
    if (!WaitForTheLastAcknowledge()) {
      continue;
    }
    const auto lock = TakeBusLock();
    WaitForFreeParkingPlace();
    DoorControlState &tab = DoorControl();
    std::lock_guard guard(tab.sendMutex);
    WatchForTheReply(tab);
    setWinEvent(next.mode);
    if (next.mode == WINEVENT_DOOR_COMMAND) {
      tab.doorCommand = next.command;
      tab.doorData = next.data;
      tab.doorMisses = 0;
    }
    SendFrame(next.command, static_cast<uint8_t>(next.data.size()), next.data.data());
  }
  tSending = false;
}

void ResendInWinEventMode(uint8_t command, uint8_t length, const uint8_t *data) {
  DoorControlState &tab = DoorControl();
  std::lock_guard guard(tab.sendMutex);
  WatchForTheReply(tab);
  tab.doorCommand = command; // a busy answer is an answer: the link is there
  tab.doorData.assign(data, data + length);
  tab.doorMisses = 0;
  SendFrame(command, length, data);
}

bool EndUnansweredWinEvent() {
  bool doorStateUnknown = false;
  {
    DoorControlState &tab = DoorControl();
    std::lock_guard guard(tab.sendMutex);
    const int32_t mode = getWinEvent();
    if (!IsTabMode(mode)) {
      if (tab.watchTimer > 0) {
        ui::SetAsyncTimerAttribute(tab.watchTimer, ui::ASYNC_ATTR_ENABLED, 0);
      }
      return false;
    }
    const bool linkGone = Main().subscribed == 0 || Main().ctr_present == 0;
    if (!linkGone && ProtocolClock().NowMs() - tab.sentAtMs < GetEventTimeout()) {
      return false;
    }
    // A door command is never dropped while the controller may still take it: a release that is lost
    // would leave the door held. It goes out again until acknowledged or the link is lost.
    if (mode == WINEVENT_DOOR_COMMAND && !linkGone && ++tab.doorMisses < TIMEOUT_COUNT) {
      WatchForTheReply(tab);
      SendFrame(tab.doorCommand, static_cast<uint8_t>(tab.doorData.size()), tab.doorData.data());
      return false;
    }
    // A request that never went out must not move the door later.
    DropParkedFrame();
    setWinEvent(WINEVENT_NONE);
    if (mode == WINEVENT_DOOR_COMMAND) {
      SetCtrPresent(0);
      doorStateUnknown = true;
    }
  }
  if (doorStateUnknown) {
    ui::MessagePopup(kWindowTitle, kDoorStateUnknownText);
  }
  return true;
}

void DiscardDoorControlWatch() {
  DoorControl().DiscardWatch();
}

RUN_OBJECT_STORAGE(DoorControlState)

DoorControlState::~DoorControlState() {
  DiscardWatch();
}

void DoorControlState::DiscardWatch() {
  std::lock_guard guard(sendMutex);
  if (watchTimer > 0) {
    ui::DiscardAsyncTimer(watchTimer);
    watchTimer = 0;
  }
}

std::shared_ptr<DoorControlState> OpenDoorControlState() {
  return std::make_shared<DoorControlState>();
}
