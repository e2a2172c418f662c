#pragma once
// The two answer slots of a port and the wait for an answer, shared by the caller's thread (which
// writes frames and fetches answers) and the port thread (which stores answers and gives waits up).
// Every write is made while the slots are held, together with the wait it begins and the event that
// tells of it; whatever ends a wait is decided while they are held too. So the program always learns
// of a frame sent before it learns of its answer, its time-out or its loss, however the threads run.
// Their lock is the port's one send lock: the send slot (sender.h) is held with it, so a decision
// to send, the write and the wait it begins take one lock, once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bus/src/clock.h"
#include "bus/src/frame_record.h"
#include "bus/src/send_lock.h"

namespace kvb {

class AnswerSlots {
public:
  // An answer may come from the general and the broadcast address too.
  static constexpr uint8_t kAnyStation = 0x30;

  explicit AnswerSlots(const MonotonicClock &clock) : mClock(clock) {}

  // Read without holding the slots: the port thread's waits and its first look at a frame.
  bool Waiting() const { return mWaiting.load(); }
  // The time of the last write (or of the start of a listening window); never in the future.
  const TimeStamp &SendTime() const { return mSendTime; }
  int64_t MsSinceSend() const { return mSendTime.msSince(mClock); }
  // Milliseconds since the last write's last byte left the line (negative while it is still going
  // out): the answer's time limit counts from then.
  int64_t MsSinceOnLine() const { return MsSinceSend() - mLineMs.load(); }
  // The station the last frame went to; 0 on a master bus before its first send.
  uint8_t AwaitedAddress() const { return mAwaitedAddress.load(); }
  void AwaitFrom(uint8_t address) { mAwaitedAddress.store(address); }
  // Answers are taken from the awaited station and from the general and broadcast addresses.
  bool FromAwaitedStation(const FrameRecord &frame) const;

  // Written by the port thread alone, outside any write: a detection window that listens from now
  // on, and a wait that ends with no answer (a decided detection, a frame held for later).
  void ListenFromNow();
  void StopWaiting() { mWaiting.store(false); }

  enum class Stored { First, Second, Full };

  enum class Handed {
    Answer,   // into out
    TooLarge, // its data do not fit in room: it is held back and stays the oldest for the caller
    None,
  };
  struct HandOut {
    Handed handed;
    bool slotFreed; // an answer left the two slots (an answer held back had left them before)
  };

  // The slots with their lock taken, for as long as this lives.
  class Held {
  public:
    // After a write whose last byte leaves the line msUntilSent from now: the answer's time limit
    // counts from then.
    void BeginWait(int64_t msUntilSent = 0);
    // Ends the wait; true when one was running.
    bool EndWait() { return mSlots.mWaiting.exchange(false); }
    // A detection window that listens from now on, in place of any wait; true when one was running.
    bool ListenInstead();
    // True when the wait runs and more than limitMs have passed since the write.
    bool Overdue(int64_t limitMs) const;
    // The answer into the first free of the first `slots` slots; the wait ends and any station may
    // answer next. Full: nothing is stored and the wait goes on.
    Stored Store(const FrameRecord &frame, int slots);
    int Unread() const;
    // The oldest unread answer; false (out the empty slot) when none waits.
    bool TakeOldest(FrameRecord &out);
    // The answer held back, else the oldest unread one, when its data fit in room bytes.
    HandOut TakeOldestFitting(FrameRecord &out, std::size_t room);

  private:
    friend class AnswerSlots;
    friend class Sender;
    explicit Held(AnswerSlots &slots) : mLock(slots.mLock), mSlots(slots) {}
    // Under a lock its maker holds already (the send slot's).
    Held(AnswerSlots &slots, std::defer_lock_t) : mSlots(slots) {}
    std::unique_lock<SendLock> mLock;
    AnswerSlots &mSlots;
  };
  [[nodiscard]] Held Hold() { return Held(*this); }

private:
  friend class Sender;
  const MonotonicClock &mClock;
  SendLock mLock;
  FrameRecord mFirst;
  FrameRecord mSecond;
  FrameRecord mHeldBack; // taken from the slots, too large for the caller's room
  std::atomic<bool> mWaiting{false};
  TimeStamp mSendTime;
  std::atomic<int64_t> mLineMs{0}; // the last write's time on the line
  std::atomic<uint8_t> mAwaitedAddress{kAnyStation};
};

} // namespace kvb
