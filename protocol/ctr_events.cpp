#include "protocol/ctr_events.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "protocol/link_clock.h"
#include "protocol/protocol_hooks.h"
#include "state/main_state.h"

namespace {

class ResponseEvents {
public:
  void Signal(int32_t number) {
    {
      std::lock_guard lock(mMutex);
      mSignalled |= 1u << number;
    }
    mChanged.notify_all();
  }

  void ResetAll() {
    std::lock_guard lock(mMutex);
    mSignalled = 0;
  }

  int32_t Wait(int32_t timeoutMs) {
    LinkClock &clock = ProtocolClock();
    const int64_t deadline = clock.NowMs() + timeoutMs;
    std::unique_lock lock(mMutex);
    ++mWaiters;
    int32_t result = WAIT_TIMEOUT_RESULT;
    for (;;) {
      if (mSignalled != 0) {
        result = std::countr_zero(mSignalled);
        mSignalled &= ~(1u << result);
        break;
      }
      const int64_t now = clock.NowMs();
      if (now >= deadline) {
        break;
      }
      if (clock.IsManual()) {
        mChanged.wait(lock);
      } else {
        mChanged.wait_for(lock, std::chrono::milliseconds(deadline - now));
      }
    }
    --mWaiters;
    return result;
  }

  bool WaiterIdle() {
    std::lock_guard lock(mMutex);
    return mWaiters > 0 && mSignalled == 0;
  }

  void Poke() {
    { std::lock_guard lock(mMutex); }
    mChanged.notify_all();
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  uint32_t mSignalled = 0;
  int mWaiters = 0;
};

ResponseEvents gEvents;
std::atomic<int32_t> timeout{1000};

bool IsEvent(int32_t number) {
  return number >= 0 && number < CTR_EVENT_COUNT;
}

} // namespace

void InitEvents() {
  gEvents.ResetAll();
}
void ResetEvents() {
  gEvents.ResetAll();
}
void SetEventTimeout(int32_t milliseconds) {
  timeout.store(milliseconds);
}
int32_t GetEventTimeout() {
  return timeout.load();
}
int32_t WaitForEvent() {
  return gEvents.Wait(timeout.load());
}
bool EventWaiterIdle() {
  return gEvents.WaiterIdle();
}
void PokeEventWaiters() {
  gEvents.Poke();
}

void SignalEvent(int32_t number) {
  if (IsEvent(number)) {
    gEvents.Signal(number);
  }
}

void FireEvent(int32_t number) {
  if (!IsEvent(number)) {
    return;
  }
  WinEventHandlers &window = GetWinEventHandlers();
  switch (getWinEvent()) {
  case WINEVENT_SERIAL_WRITE:
    if (number == EV_ACK) {
      window.sendSerialNumberACKReceived();
    } else {
      window.sendSerialEnds(0);
    }
    return;
  case WINEVENT_SERIAL_RESULT:
    if (number == EV_WRITE_RESULT) {
      window.sendSerialSetParaResultReceived();
    } else {
      window.sendSerialEnds(0);
    }
    return;
  case WINEVENT_DOOR_COMMAND:
    if (number == EV_BUSY) {
      window.SetCommandWinBusyRepeat();
    } else {
      setWinEvent(WINEVENT_NONE);
    }
    return;
  case WINEVENT_SET_INPUTS:
    setWinEvent(WINEVENT_NONE);
    return;
  case WINEVENT_PASSWORD:
    if (number == EV_ACK) {
      window.SetPasswordACK();
    } else if (number == EV_BUSY) {
      window.SetPaswordBussy();
    } else {
      window.SetPasswordError();
    }
    return;
  default:
    gEvents.Signal(number);
    return;
  }
}
