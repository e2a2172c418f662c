#include "shell/gui/password_entry.h"

#include <atomic>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/ctr_requests.h"
#include "protocol/para_files.h"
#include "protocol/send_slot.h"
#include "shell/gui/main_window.h"
#include "shell/gui/serial_password_exchange.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

constexpr int kPasswordControl = 13;
constexpr size_t kMaxPasswordLength = 4;
// The 30th busy reply ends the attempt.
constexpr int32_t kMaxBusyReplies = 30;

std::atomic<int32_t> PWrepeat{0};
// The exchange holds the bus lock: while its mode is set every reply goes to it, so no exchange of the
// timer may be under way, or that exchange's reply would be taken for the password's. Taken and given
// back on the window's thread.
LockHold gPasswordLock;
// Set while the callback runs: waiting for the lock serves events, which may bring a second commit.
std::atomic<bool> gCommitRunning{false};
// The user is typing into the field.
std::atomic<bool> gFocused{false};

void ReleaseBusLock() {
  gPasswordLock.Release();
}

std::string FieldText() {
  std::string text;
  ui::GetCtrlVal(Win().handle, kPasswordControl, text);
  return text;
}

// Reads the field and sends it; the copy is wiped, so the password lives only in the field.
void SendPasswordFromField() {
  std::string text = FieldText();
  SendFrame(CtrCommand::SetPassword, static_cast<uint8_t>(text.size()),
            reinterpret_cast<const uint8_t *>(text.data()));
  WipeText(text);
  StartReplyWatch([] {
    if (getWinEvent() == WINEVENT_PASSWORD) {
      SetPasswordError();
    } else {
      // The mode was ended elsewhere (Disconnect), and the busy state with it.
      StopReplyWatch();
      ReleaseBusLock();
    }
  });
}

void EndExchange() {
  StopReplyWatch();
  ReleaseBusLock();
  setWinEvent(WINEVENT_NONE);
  Main().ctr_comm = 0;
  HandleVisibilityADJ();
  ui::SetCtrlVal(Win().handle, kPasswordControl, "");
}

} // namespace

int HandlePasswordField(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_GOT_FOCUS || event == ui::EVENT_LOST_FOCUS) {
    gFocused = event == ui::EVENT_GOT_FOCUS;
    return 0;
  }
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // One window-event mode at a time: a second exchange would take the first one's replies.
  if (getWinEvent() != WINEVENT_NONE || gCommitRunning.exchange(true)) {
    return 0;
  }
  struct Running {
    ~Running() { gCommitRunning = false; }
  } running;
  std::string text = FieldText();
  const bool tooLong = text.size() > kMaxPasswordLength;
  const bool hex = CheckHex(text.c_str()) != 0;
  WipeText(text);
  if (tooLong) {
    ShowEntryMessage("This password is too long!\n");
    return 0;
  }
  if (!hex) {
    ShowEntryMessage("This is not a valid hex-number!\n");
    return 0;
  }
  gPasswordLock = TakeBusLock();
  if (!gPasswordLock.Held()) {
    return 0;
  }
  if (getWinEvent() != WINEVENT_NONE) { // started while the lock was awaited
    ReleaseBusLock();
    return 0;
  }
  Main().ctr_comm = 1;
  HandleVisibilityADJ();
  PWrepeat = 0;
  setWinEvent(WINEVENT_PASSWORD);
  SendPasswordFromField();
  return 0;
}

void SetPasswordACK() {
  EndExchange();
}

void SetPaswordBussy() {
  PWrepeat = PWrepeat + 1;
  if (PWrepeat >= kMaxBusyReplies) {
    SetPasswordError();
    return;
  }
  SendPasswordFromField();
}

void SetPasswordError() {
  // Ended before the message: a popup serves events, and a late reply must find the exchange over.
  EndExchange();
  ShowEntryMessage("Connection failed!");
}

void EndPasswordExchange() {
  if (getWinEvent() == WINEVENT_PASSWORD) {
    EndExchange();
  } else if (gPasswordLock.Held()) {
    StopReplyWatch();
    ReleaseBusLock();
  }
}

int32_t PasswordBusyCount() {
  return PWrepeat;
}

bool PasswordHoldsBusLock() {
  return gPasswordLock.Held();
}

bool PasswordBeingEdited() {
  return gFocused;
}
