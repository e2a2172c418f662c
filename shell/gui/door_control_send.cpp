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
#include "state/main_state.h"

namespace {

constexpr double kWatchIntervalSeconds = 0.1;

// Orders the tab's sends against the end of an unanswered exchange, so that the end never takes a
// fresh send's mode or parked frame.
std::mutex gSendMutex;
int64_t gSentAtMs = 0;
int gWatchTimer = 0;
// The door command that waits for its acknowledge, and how often it went unanswered in a row.
uint8_t gDoorCommand = 0;
std::vector<uint8_t> gDoorData;
int gDoorMisses = 0;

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

// Caller holds gSendMutex.
void WatchForTheReply() {
  gSentAtMs = ProtocolClock().NowMs();
  if (gWatchTimer <= 0) {
    gWatchTimer = ui::NewAsyncTimer(kWatchIntervalSeconds, -1, 1, WatchTick, nullptr);
  } else {
    ui::SetAsyncTimerAttribute(gWatchTimer, ui::ASYNC_ATTR_ENABLED, 1);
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
    std::lock_guard guard(gSendMutex);
    WatchForTheReply();
    setWinEvent(next.mode);
    if (next.mode == WINEVENT_DOOR_COMMAND) {
      gDoorCommand = next.command;
      gDoorData = next.data;
      gDoorMisses = 0;
    }
    SendFrame(next.command, static_cast<uint8_t>(next.data.size()), next.data.data());
  }
  tSending = false;
}

void ResendInWinEventMode(uint8_t command, uint8_t length, const uint8_t *data) {
  std::lock_guard guard(gSendMutex);
  WatchForTheReply();
  gDoorCommand = command; // a busy answer is an answer: the link is there
  gDoorData.assign(data, data + length);
  gDoorMisses = 0;
  SendFrame(command, length, data);
}

bool EndUnansweredWinEvent() {
  bool doorStateUnknown = false;
  {
    std::lock_guard guard(gSendMutex);
    const int32_t mode = getWinEvent();
    if (!IsTabMode(mode)) {
      if (gWatchTimer > 0) {
        ui::SetAsyncTimerAttribute(gWatchTimer, ui::ASYNC_ATTR_ENABLED, 0);
      }
      return false;
    }
    const bool linkGone = subscribed == 0 || ctr_present == 0;
    if (!linkGone && ProtocolClock().NowMs() - gSentAtMs < GetEventTimeout()) {
      return false;
    }
    // A door command is never dropped while the controller may still take it: a release that is lost
    // would leave the door held. It goes out again until acknowledged or the link is lost.
    if (mode == WINEVENT_DOOR_COMMAND && !linkGone && ++gDoorMisses < TIMEOUT_COUNT) {
      WatchForTheReply();
      SendFrame(gDoorCommand, static_cast<uint8_t>(gDoorData.size()), gDoorData.data());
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
  std::lock_guard guard(gSendMutex);
  if (gWatchTimer > 0) {
    ui::DiscardAsyncTimer(gWatchTimer);
    gWatchTimer = 0;
  }
}
