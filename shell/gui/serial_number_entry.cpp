#include "shell/gui/serial_number_entry.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/ctr_data.h"
#include "protocol/ctr_requests.h"
#include "protocol/para_list.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"
#include "shell/gui/main_window_layout.h"
#include "shell/gui/serial_password_exchange.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

using namespace main_layout;

constexpr ParaNumber kSerialNumberPara = 0x927;
// No write result arrived for this write.
constexpr int32_t kNoResult = -1;

std::atomic<int> sernum_busy{0};
// Held for the write's exchange only, never while the field is merely edited: the timer's presence
// poll needs it to notice a lost controller. Taken and given back on the window's thread.
LockHold gSerialLock;
// The field has the focus: the user is editing it, so the timer's poll leaves it alone, and only then
// can a lost focus end an edit. The main panel reports every loss of its own focus as the field's, also
// when the field never had it; the timer's poll may then have written ulSerNumG and not yet the field,
// which must not pass for a change.
std::atomic<bool> gFocused{false};
// The question whether to write is open: the field keeps showing the number it asks about.
std::atomic<bool> gAsking{false};

// The running write and the number it sent.
struct SerialWrite {
  bool running = false;
  uint32_t number = 0;
};
SerialWrite gWrite;
std::atomic<bool> gWriteRunning{false};

class BusyScope {
public:
  BusyScope() { sernum_busy = 1; }
  ~BusyScope() { sernum_busy = 0; }
  BusyScope(const BusyScope &) = delete;
  BusyScope &operator=(const BusyScope &) = delete;
};

void TakeSerialLock() {
  if (!gSerialLock.Held()) {
    gSerialLock = TakeBusLock();
  }
}

void ReleaseSerialLock() {
  gSerialLock.Release();
}

void ShowSerialNumber(uint32_t number) {
  ui::SetCtrlVal(Win().handle, kSerialNumber, static_cast<unsigned>(number));
}

uint32_t FieldValue() {
  unsigned value = 0;
  ui::GetCtrlVal(Win().handle, kSerialNumber, value);
  return value;
}

// The write result of this write, caught in the dispatcher's slot: an entry of the parameter list
// would be lost whenever the list is emptied meanwhile (the parametrisation tab drops a set it does not
// hold), and no entry of the list may take it instead.
int32_t ResultOfThisWrite() {
  if (!gWrite.running) {
    return kNoResult;
  }
  const auto result = TakeWriteResultSlot();
  return result ? *result : kNoResult;
}

void EndWrite() {
  if (gWrite.running) {
    TakeWriteResultSlot(); // disarmed
  }
  gWrite = SerialWrite{};
  gWriteRunning = false;
  StopReplyWatch();
}

void WatchSerialReply() {
  StartReplyWatch([] { sendSerialEnds(0); });
}

void StartSerialWrite(uint32_t number) {
  // No exchange of the timer may be under way while the replies go to this write.
  TakeSerialLock();
  if (getWinEvent() != WINEVENT_NONE) { // another exchange began while the lock was awaited
    ShowSerialNumber(Win().ulSerNumG);
    ReleaseSerialLock();
    return;
  }
  setWinEvent(WINEVENT_SERIAL_WRITE);
  ArmWriteResultSlot();
  gWrite = SerialWrite{true, number};
  gWriteRunning = true;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(number));
  std::vector<uint8_t> data = {kSerialNumberPara & 0xFF, kSerialNumberPara >> 8};
  data.insert(data.end(), text, text + length);
  SendFrame(CtrCommand::WritePara, static_cast<uint8_t>(data.size()), data.data());
  WatchSerialReply();
}

const char *WriteResultMessage(int32_t result) {
  switch (result) {
  case WR_NOT_EXIST:
    return "Parameter for serial number doesn't exist!\n";
  case WR_NOT_WRITEABLE:
    return "Parameter for serial number isn't writeable!\n";
  case WR_NOT_VISIBLE:
    return "Parameter for serial number isn't visible!\n";
  case WR_VALUE_IMPLAUSIBLE:
    return "Serial number isn't plausible!\n";
  default:
    return "Setting serial number is failed!\n";
  }
}

void CommitOrLeave() {
  // One write at a time: the field shows the outcome when the running write ends.
  if (gWrite.running) {
    return;
  }
  const uint32_t number = FieldValue();
  // Another exchange waits for its replies (the password, a queued transfer): a write now would take
  // them over.
  if (number == Win().ulSerNumG || getWinEvent() != WINEVENT_NONE || Main().ctr_comm != 0) {
    ShowSerialNumber(Win().ulSerNumG);
    ReleaseSerialLock();
    return;
  }
  gAsking = true;
  ShowSerialNumber(number);
  const int answer = ui::ConfirmPopup(
      kWindowTitle, "You have changed serial number!\n\nDo you really want to set new serial number?\n");
  gAsking = false;
  if (answer != 1) {
    ShowSerialNumber(Win().ulSerNumG);
    ReleaseSerialLock();
    return;
  }
  StartSerialWrite(number);
}

} // namespace

int HandleSerNumNumeric(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_GOT_FOCUS) {
    gFocused = true;
    return 0;
  }
  if (sernum_busy != 0) {
    // The confirmation or the wait for the bus lock serves events: the field may lose the focus then.
    if (event == ui::EVENT_LOST_FOCUS) {
      gFocused = false;
    }
    return 0;
  }
  const BusyScope busy;
  if (event == ui::EVENT_LOST_FOCUS) {
    if (!gFocused.exchange(false)) {
      return 0;
    }
  }
  if (event == ui::EVENT_COMMIT || event == ui::EVENT_LOST_FOCUS) {
    CommitOrLeave();
  }
  return 0;
}

void sendSerialNumberACKReceived() {
  setWinEvent(WINEVENT_SERIAL_RESULT);
  SendFrame(CtrCommand::GetWriteResult, 0, nullptr);
  WatchSerialReply();
}

void sendSerialSetParaResultReceived() {
  const int32_t result = ResultOfThisWrite();
  if (result == WR_OK) {
    // The number that was written, whatever the field shows by now.
    Win().ulSerNumG = gWrite.number;
  } else {
    ShowSerialNumber(Win().ulSerNumG);
  }
  // Ended before the message: a popup serves events, and a late reply must find the write over.
  sendSerialEnds(1);
  if (result != WR_OK) {
    ShowEntryMessage(WriteResultMessage(result));
  }
}

void sendSerialEnds(int32_t ok) {
  EndWrite();
  ShowSerialNumber(Win().ulSerNumG);
  setWinEvent(WINEVENT_NONE);
  ReleaseSerialLock();
  if (ok == 0) {
    ShowEntryMessage("Setting serial number is failed!\n");
  }
}

void EndSerialNumberEdit() {
  gFocused = false;
  if (gWrite.running) {
    EndWrite();
    ShowSerialNumber(Win().ulSerNumG);
    if (getWinEvent() == WINEVENT_SERIAL_WRITE || getWinEvent() == WINEVENT_SERIAL_RESULT) {
      setWinEvent(WINEVENT_NONE);
    }
  }
  ReleaseSerialLock();
}

bool SerialNumberBeingEdited() {
  return gFocused || gAsking;
}

bool SerialNumberHoldsBusLock() {
  return gSerialLock.Held();
}

bool SerialNumberWriteRunning() {
  return gWriteRunning;
}
