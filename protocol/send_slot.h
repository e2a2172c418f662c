#pragma once
// One request frame goes out only in a send slot that the bus library grants with its free-to-send
// event: SendFrame sends at once while a slot is held and otherwise parks the frame in the one parking
// place, which the next free-to-send event sends.
#include <cstdint>
#include <mutex>

struct PendingFrame {
  int32_t kind = 0; // 1 frame without data, 2 frame with data
  uint8_t command = 0;
  uint8_t address = 1;
  uint8_t length = 0;
  uint8_t data[257] = {};
};

enum class SendSlotState { Idle, SlotHeld, FrameParked };

// The send slot of one link (ctr_link.h). Its lock is held for a test and change of the flags only; a
// frame goes to the library after it is let go, so a free-to-send event never waits for a library call
// and no lock of the library or of the program is ever taken under it.
class SendSlot {
public:
  SendSlot() = default;
  SendSlot(const SendSlot &) = delete;
  SendSlot &operator=(const SendSlot &) = delete;

  // Sends at once while a slot is held, parks the frame otherwise.
  void SendOrPark(int32_t kind, uint8_t command, uint8_t length, const uint8_t *data);
  void FreeToSend();
  void DropParkedFrame();
  SendSlotState State();
  void SetPortGone(bool gone);
  // A held slot is given up unused: the next frame parks until the library grants another.
  void ForgoGrant();

private:
  // Without the lock. grantsBefore: mGrants when the slot was taken for the frame.
  void SendNow(PendingFrame frame, uint64_t grantsBefore);

  std::mutex mLock;
  bool CanSend = false;
  bool HaveToSend = false;
  bool mPortGone = false;
  PendingFrame SendData;
  // Free-to-send events so far: a refusal tells whether one came while its frame was in the library.
  uint64_t mGrants = 0;
};

// Resets the response events, then sends or parks the request. A frame that cannot go out (more data
// than a long frame carries, the port gone, the library refusing it) ends the request's wait at once.
void SendFrame(uint8_t command, uint8_t length, const uint8_t *data);
void SendShortFrame(uint8_t command);
void SendDataFrame(uint8_t command, uint8_t length, const uint8_t *data);

// The bus-event callback's step on every free-to-send event.
void FreeToSend();
// A parked frame that must never reach a controller later (port changed or lost, exchange given up).
void DropParkedFrame();
SendSlotState GetSendSlotState();
// The open port went away: every send is refused until a port is connected again.
void SetSendSlotPortGone(bool gone);

// SendFrame, then one WaitForEvent; returns the wait's result.
[[nodiscard]] int32_t DataExchangeEvent(uint8_t command, uint8_t length, const uint8_t *data);
// 0 when the expected event arrived, 1 otherwise; busy answers are repeated up to 30 times, a reply
// that the library reports lost is sent again at once until a MissRun of LOST_REPLY_LIMIT ends.
[[nodiscard]] int32_t DataExchange(uint8_t command, uint8_t length, const uint8_t *data, int32_t expected);

constexpr int32_t DATA_EXCHANGE_MAX_BUSY = 30;
constexpr int32_t DATA_EXCHANGE_MAX_OTHER = 10;
constexpr int32_t DATA_EXCHANGE_BUSY_PAUSE_MS = 100;
constexpr int32_t LOST_REPLY_LIMIT = 5;
// The most data bytes the bus library sends in a long frame.
constexpr int32_t MAX_REQUEST_DATA = 247;
