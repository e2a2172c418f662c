#pragma once
// The port's send slot under its lock. A decision on the slot's frame and the write it leads to are
// made while the slot is held, so no other thread's frame overtakes them; it is taken before the
// answer slots.
#include <mutex>

#include "bus/src/clock.h"
#include "bus/src/pi_mutex.h"
#include "bus/src/send_slot.h"

namespace kvb {

class SendQueue {
public:
  explicit SendQueue(const MonotonicClock &clock) : mSlot(clock) {}

  // The slot with the lock taken, for as long as this lives.
  class Held {
  public:
    SendSlot &operator*() { return mQueue.mSlot; }
    SendSlot *operator->() { return &mQueue.mSlot; }

  private:
    friend class SendQueue;
    explicit Held(SendQueue &queue) : mLock(queue.mLock), mQueue(queue) {}
    std::unique_lock<PiMutex> mLock;
    SendQueue &mQueue;
  };
  [[nodiscard]] Held Hold() { return Held(*this); }
  // Set while a frame waits; the one thing about the slot that may be read without its lock.
  const std::atomic<bool> &FrameWaiting() const { return mSlot.FrameWaiting(); }

private:
  PiMutex mLock;
  SendSlot mSlot;
};

} // namespace kvb
