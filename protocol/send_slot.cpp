#include "protocol/send_slot.h"

#include <cstring>
#include <mutex>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/link_clock.h"
#include "state/main_state.h"

namespace {

std::mutex gSlotLock;
bool CanSend = false;
bool HaveToSend = false;
PendingFrame SendData;

void SendOrPark(int32_t kind, uint8_t command, uint8_t length, const uint8_t *data) {
  std::lock_guard lock(gSlotLock);
  if (CanSend) {
    CanSend = false;
    Bus().sendFrame(GetComPort(), kind, command, 1, length, kind == KVB_FRAME_LONG ? data : nullptr);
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

} // namespace

void SendShortFrame(uint8_t command) {
  SendOrPark(KVB_FRAME_SHORT, command, 0, nullptr);
}

void SendDataFrame(uint8_t command, uint8_t length, const uint8_t *data) {
  if (length > MAX_REQUEST_DATA) {
    length = MAX_REQUEST_DATA;
  }
  SendOrPark(KVB_FRAME_LONG, command, length, data);
}

void SendFrame(uint8_t command, uint8_t length, const uint8_t *data) {
  ResetEvents();
  if (length != 0 && data != nullptr) {
    SendDataFrame(command, length, data);
  } else {
    SendShortFrame(command);
  }
}

void FreeToSend() {
  std::lock_guard lock(gSlotLock);
  if (HaveToSend) {
    Bus().sendFrame(GetComPort(), SendData.kind, SendData.command, SendData.address, SendData.length,
                    SendData.kind == KVB_FRAME_LONG ? SendData.data : nullptr);
    HaveToSend = false;
    return;
  }
  CanSend = true;
}

void DropParkedFrame() {
  std::lock_guard lock(gSlotLock);
  HaveToSend = false;
}

SendSlotState GetSendSlotState() {
  std::lock_guard lock(gSlotLock);
  if (HaveToSend) {
    return SendSlotState::FrameParked;
  }
  return CanSend ? SendSlotState::SlotHeld : SendSlotState::Idle;
}

void ResetSendSlot() {
  std::lock_guard lock(gSlotLock);
  CanSend = false;
  HaveToSend = false;
}

int32_t DataExchangeEvent(uint8_t command, uint8_t length, const uint8_t *data) {
  SendFrame(command, length, data);
  return WaitForEvent();
}

int32_t DataExchange(uint8_t command, uint8_t length, const uint8_t *data, int32_t expected) {
  int32_t answer = DataExchangeEvent(command, length, data);
  int32_t n = 0;
  for (;;) {
    if (answer == expected) {
      return 0;
    }
    if (answer == WAIT_TIMEOUT_RESULT) {
      break;
    }
    if (answer == EV_BUSY) {
      if (n >= DATA_EXCHANGE_MAX_BUSY) {
        break;
      }
      ProtocolClock().SleepMs(DATA_EXCHANGE_BUSY_PAUSE_MS);
      SendFrame(command, length, data);
    } else if (n >= DATA_EXCHANGE_MAX_OTHER) {
      break;
    }
    answer = WaitForEvent();
    ++n;
  }
  // The request may still be parked: it must not reach the controller after we gave up.
  DropParkedFrame();
  return 1;
}
