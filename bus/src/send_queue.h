#pragma once
// The port's send slot under the answer slots' lock. A decision on the slot's frame and the write it
// leads to are made while the slot is held, so no other thread's frame overtakes them; the answer
// slots come with it, so the write and its wait need no second lock.
#include <mutex>

#include "bus/src/answer_slots.h"
#include "bus/src/clock.h"
#include "bus/src/pi_mutex.h"
#include "bus/src/send_slot.h"

namespace kvb {

class SendQueue {
public:
  SendQueue(const MonotonicClock &clock, AnswerSlots &answers) : mSlot(clock), mAnswers(answers) {}

  // The slot with the lock taken, for as long as this lives.
  class Held {
  public:
    SendSlot &operator*() { return mQueue.mSlot; }
    SendSlot *operator->() { return &mQueue.mSlot; }
    // The answer slots under the same lock; use it while this lives.
    AnswerSlots::Held Answers() { return AnswerSlots::Held(mQueue.mAnswers, std::defer_lock); }

  private:
    friend class SendQueue;
    explicit Held(SendQueue &queue) : mLock(queue.mAnswers.mLock), mQueue(queue) {}
    std::unique_lock<PiMutex> mLock;
    SendQueue &mQueue;
  };
  [[nodiscard]] Held Hold() { return Held(*this); }
  // Set while a frame waits; the one thing about the slot that may be read without its lock.
  const std::atomic<bool> &FrameWaiting() const { return mSlot.FrameWaiting(); }

private:
  SendSlot mSlot;
  AnswerSlots &mAnswers;
};

} // namespace kvb
