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
// unless the library said that its slot is taken, or a free-to-send came while the frame was in the
// library (that grant stands by itself). A frame parked meanwhile takes a grant that stays ours at once,
// since no event would send it.
void SendSlot::SendNow(PendingFrame frame, uint64_t grantsBefore) {
  for (;;) {
    NoteFrameSending(frame.command, frame.kind == KVB_FRAME_LONG ? frame.length : 0);
    const int result = Bus().sendFrame(GetComPort(), frame.kind, frame.command, frame.address, frame.length,
                                       frame.kind == KVB_FRAME_LONG ? frame.data : nullptr);
    if (result >= 0) {
      return;
    }
    bool parkedGoes = false;
    {
      std::lock_guard lock(mLock);
      if (mGrants == grantsBefore && result != KVB_ERR_QUEUE_FULL) {
        parkedGoes = HaveToSend && !mPortGone;
        CanSend = !parkedGoes;
        if (parkedGoes) {
          HaveToSend = false;
          frame = SendData;
        }
      } else if (mGrants == grantsBefore) {
        CanSend = false;
      }
    }
    NoteSendRefused();
    if (!parkedGoes) {
      return;
    }
  }
}

void SendSlot::SendOrPark(int32_t kind, uint8_t command, uint8_t length, const uint8_t *data) {
  if (kind == KVB_FRAME_LONG && length > MAX_REQUEST_DATA) {
    NoteSendRefused(); // no frame can go out: the requester learns it now, not at its time-out
    return;
  }
  PendingFrame frame;
  frame.kind = kind;
  frame.command = command;
  frame.address = 1;
  frame.length = length;
  if (kind == KVB_FRAME_LONG) {
    std::memcpy(frame.data, data, length);
  }
  uint64_t grants = 0;
  bool portGone = false;
  {
    std::lock_guard lock(mLock);
    portGone = mPortGone;
    if (!portGone && !CanSend) {
      SendData = frame;
      HaveToSend = true;
      return;
    }
    if (!portGone) {
      CanSend = false;
      grants = mGrants;
    }
  }
  if (portGone) {
    NoteSendRefused();
    return;
  }
  SendNow(frame, grants);
}

void SendSlot::FreeToSend() {
  PendingFrame frame;
  uint64_t grants = 0;
  {
    std::lock_guard lock(mLock);
    grants = ++mGrants;
    if (!HaveToSend) {
      CanSend = true;
      return;
    }
    HaveToSend = false;
    frame = SendData;
  }
  SendNow(frame, grants);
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
