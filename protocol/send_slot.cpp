#include "protocol/send_slot.h"

#include <cstring>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/link_clock.h"
#include "protocol/miss_run.h"
#include "state/main_state.h"

// A refused frame leaves the library's slot free and no free-to-send follows: the grant stays ours,
// unless the library said that its slot is taken.
void SendSlot::SendNow(int32_t kind, uint8_t command, uint8_t address, uint8_t length, const uint8_t *data) {
  NoteFrameSending(command, kind == KVB_FRAME_LONG ? length : 0);
  const int result =
      Bus().sendFrame(GetComPort(), kind, command, address, length, kind == KVB_FRAME_LONG ? data : nullptr);
  if (result < 0) {
    CanSend = result != KVB_ERR_QUEUE_FULL;
    NoteSendRefused();
  }
}

void SendSlot::SendOrPark(int32_t kind, uint8_t command, uint8_t length, const uint8_t *data) {
  std::lock_guard lock(mLock);
  if (mPortGone || (kind == KVB_FRAME_LONG && length > MAX_REQUEST_DATA)) {
    NoteSendRefused(); // no frame can go out: the requester learns it now, not at its time-out
    return;
  }
  if (CanSend) {
    CanSend = false;
    SendNow(kind, command, 1, length, data);
    return;
  }
  SendData = PendingFrame{};
  SendData.kind = kind;
  SendData.command = command;
  SendData.address = 1;
  SendData.length = length;
  if (kind == KVB_FRAME_LONG) {
    std::memcpy(SendData.data, data, length);
  }
  HaveToSend = true;
}

void SendSlot::FreeToSend() {
  std::lock_guard lock(mLock);
  if (HaveToSend) {
    HaveToSend = false;
    SendNow(SendData.kind, SendData.command, SendData.address, SendData.length, SendData.data);
    return;
  }
  CanSend = true;
}

void SendSlot::SetPortGone(bool gone) {
  std::lock_guard lock(mLock);
  mPortGone = gone;
  if (gone) {
    HaveToSend = false;
  }
}

void SendSlot::DropParkedFrame() {
  std::lock_guard lock(mLock);
  HaveToSend = false;
}

void SendSlot::ForgoGrant() {
  std::lock_guard lock(mLock);
  CanSend = false;
}

SendSlotState SendSlot::State() {
  std::lock_guard lock(mLock);
  if (HaveToSend) {
    return SendSlotState::FrameParked;
  }
  return CanSend ? SendSlotState::SlotHeld : SendSlotState::Idle;
}

void SendShortFrame(uint8_t command) {
  Link().Slot().SendOrPark(KVB_FRAME_SHORT, command, 0, nullptr);
}

void SendDataFrame(uint8_t command, uint8_t length, const uint8_t *data) {
  Link().Slot().SendOrPark(KVB_FRAME_LONG, command, length, data);
}

void SendFrame(uint8_t command, uint8_t length, const uint8_t *data) {
  AwaitOwnAnswerOfLastRequest();
  ResetEvents();
  if (length != 0 && data != nullptr) {
    SendDataFrame(command, length, data);
  } else {
    SendShortFrame(command);
  }
}

void FreeToSend() {
  Link().Slot().FreeToSend();
}

void SetSendSlotPortGone(bool gone) {
  Link().Slot().SetPortGone(gone);
}

void DropParkedFrame() {
  Link().Slot().DropParkedFrame();
}

SendSlotState GetSendSlotState() {
  return Link().Slot().State();
}

int32_t DataExchangeEvent(uint8_t command, uint8_t length, const uint8_t *data) {
  SendFrame(command, length, data);
  return WaitForEvent();
}

int32_t DataExchange(uint8_t command, uint8_t length, const uint8_t *data, int32_t expected) {
  const ReplyListenScope listening;
  SendFrame(command, length, data);
  WaitResult answer = WaitForReply();
  int32_t n = 0;
  MissRun lost(LOST_REPLY_LIMIT);
  for (;;) {
    if (answer.end == WaitEnd::Answer && answer.event == expected) {
      return 0;
    }
    if (TransferStopDue()) {
      break;
    }
    if (answer.end == WaitEnd::ReplyLost && lost.Another()) {
      // The library gave the request up: no answer will come, so it goes out again at once.
      SendFrame(command, length, data);
      answer = WaitForReply();
      continue;
    }
    if (answer.end != WaitEnd::Answer) {
      break;
    }
    if (answer.event == EV_BUSY) {
      if (n >= DATA_EXCHANGE_MAX_BUSY) {
        break;
      }
      ProtocolClock().SleepMs(DATA_EXCHANGE_BUSY_PAUSE_MS);
      SendFrame(command, length, data);
    } else if (n >= DATA_EXCHANGE_MAX_OTHER) {
      break;
    }
    answer = WaitForReply();
    ++n;
  }
  // The request may still be parked: it must not reach the controller after we gave up.
  DropParkedFrame();
  return 1;
}
