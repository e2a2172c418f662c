#pragma once
// The port's send path and the one place it writes: it owns the send slot and the answer slots, takes
// a frame handed in, hands answers out, applies the slot's decisions with the free-to-send events they
// lead to, takes the last look at the line right before write() and writes in the same step. Between
// that look and write() nothing waits: no trace, no lock a normal-priority thread could hold.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bus/src/answer_slots.h"
#include "bus/src/bus_role.h"
#include "bus/src/clock.h"
#include "bus/src/frame_record.h"
#include "bus/src/port_probes.h"
#include "bus/src/port_sink.h"
#include "bus/src/send_lock.h"
#include "bus/src/send_slot.h"
#include "platform/serial/serial_port.h"

namespace kvb {

class KVB_Thread;

// The hand-over window a write after a token must still be in (HandOverWindowClosed): it counts from
// the token's first byte (the clock's microseconds); lateUs is how much later the token was seen than
// the master's beat predicts.
struct HandOverWindow {
  int64_t tokenStartUs;
  int64_t lateUs = 0;
};

enum class WriteResult {
  Written,
  WindowClosed, // the hand-over window closed before write(): nothing went out
  LineBusy,     // another station's byte came before write(): nothing went out
  Failed,       // the write failed or was short
};

class Sender {
public:
  // role and bytesHeld (the receive buffer holds bytes) are the port thread's, read when a decision
  // needs them.
  Sender(sk::serial::SerialPort &port, const std::atomic<bool> &portOpen, const PortSink &sink,
         PortProbes &probes, const KVB_Thread &portThread, const BusRole &role,
         const std::atomic<bool> &bytesHeld, const MonotonicClock &clock)
      : mPort(port), mPortOpen(portOpen), mSink(sink), mProbes(probes), mPortThread(portThread), mRole(role),
        mBytesHeld(bytesHeld), mClock(clock), mAnswers(clock), mSlot(clock) {}

  // The send slot with the port's send lock taken, for as long as this lives. A decision on the slot's
  // frame and the write it leads to are made while it is held, so no other thread's frame overtakes
  // them; the answer slots come with it, so the write and its wait need no second lock.
  class Held {
  public:
    SendSlot &operator*() { return mSender.mSlot; }
    SendSlot *operator->() { return &mSender.mSlot; }
    // The answer slots under the same lock; use it while this lives.
    AnswerSlots::Held Answers() { return AnswerSlots::Held(mSender.mAnswers, std::defer_lock); }

  private:
    friend class Sender;
    explicit Held(Sender &sender) : mLock(sender.mAnswers.mLock), mSender(sender) {}
    std::unique_lock<SendLock> mLock;
    Sender &mSender;
  };
  [[nodiscard]] Held Hold() { return Held(*this); }
  // Set while a frame waits; the one thing about the slot that may be read without its lock.
  const std::atomic<bool> &FrameWaiting() const { return mSlot.FrameWaiting(); }
  AnswerSlots &Answers() { return mAnswers; }

  // A frame handed in by the caller: 0 written or stored in the slot; KVB_ERR_QUEUE_FULL the slot is
  // occupied; KVB_ERR_WRITE the direct write failed; KVB_ERR_DATA_TOO_LONG the record holds no frame
  // (a builder refused it).
  [[nodiscard]] int32_t HandIn(const FrameRecord &record);
  // The oldest unread answer for a caller with room for that many data bytes: the answer's kind,
  // KVB_ERR_NO_DATA, or KVB_ERR_BUFFER_TOO_SMALL (the answer then stays the oldest unread one). On master
  // buses a frame waiting in the slot is written afterwards.
  [[nodiscard]] int32_t HandOutAnswer(FrameRecord &out, std::size_t room);

  // What the slot's decision depends on, read while the slot is held; the answer slots are held with
  // it, so an answer stored or a wait begun elsewhere is seen whole.
  SendSituation SituationLocked(Held &slot) const;
  void TraceDecision(const SendDecision &decision) const;
  // Writes the frame of the held slot and empties the slot once it went out.
  WriteResult SendQueuedFrameLocked(Held &slot, const HandOverWindow *window = nullptr);
  // The held slot's frame goes out when the slot allows it at this moment; true when it was written.
  bool SendQueuedFrameIfAllowedLocked(Held &slot, SendMoment moment);

  // Bytes outside the slot (the switch-over telegram): takes the lock itself.
  [[nodiscard]] WriteResult WriteBytes(const uint8_t *bytes, int32_t count, bool secret);
  // Whole milliseconds until count bytes written now have left the line.
  int64_t MsOnLine(int32_t count) const;
  // Microseconds count bytes take on the line.
  int64_t UsOnLine(int32_t count) const;
  // When the port's last write began and when its bytes had left the line (the clock's microseconds;
  // TimeStamp::kNever before the first).
  int64_t LastWriteStartUs() const { return mWriteStartUs.load(std::memory_order_acquire); }
  int64_t LastWriteEndUs() const { return mWriteEndUs.load(std::memory_order_acquire); }

private:
  // Writes the frame and begins its answer wait, under the held slot's lock; within a hand-over window
  // only while it is still open and no other station's byte has come.
  [[nodiscard]] WriteResult Write(Held &slot, const FrameRecord &frame,
                                  const HandOverWindow *window = nullptr);
  WriteResult WriteHeld(AnswerSlots::Held &answers, const uint8_t *bytes, int32_t count, bool secret,
                        const HandOverWindow *window);

  sk::serial::SerialPort &mPort;
  const std::atomic<bool> &mPortOpen;
  const PortSink &mSink;
  PortProbes &mProbes;
  const KVB_Thread &mPortThread;
  const BusRole &mRole;
  const std::atomic<bool> &mBytesHeld;
  const MonotonicClock &mClock;
  AnswerSlots mAnswers; // owns the port's one send lock, which Held takes
  SendSlot mSlot;       // under mAnswers' lock
  std::atomic<int64_t> mWriteStartUs{TimeStamp::kNever};
  std::atomic<int64_t> mWriteEndUs{TimeStamp::kNever};
};

} // namespace kvb
