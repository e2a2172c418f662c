#pragma once
// The port's one-frame send slot and the rule of when the PC may send: on a slave or DES bus only
// after its hand-over token and within 5 ms of the token's first byte, on a master bus at once
// unless an answer is awaited or unread, and never while detection listens. The slot holds no lock:
// the sender (sender.h) guards it, so that the decision and the write it leads to are one step.
#include <atomic>
#include <cstdint>
#include <optional>

#include "bus/src/bus_detection.h"
#include "bus/src/bus_type.h"
#include "bus/src/clock.h"
#include "bus/src/frame_record.h"

namespace kvb {

// Whether a write starting at nowUs is past the hand-over window of a token whose first byte was
// stamped at tokenStartUs and judged lateUs later than the master's beat (the clock's microseconds).
// The stamp follows the bytes by the wait's own wake-up, which nothing measures: a write that close to
// the window's end may be past it on the line, and does not go out.
constexpr int64_t kHandOverUs = 5000;
constexpr int64_t kWakeUpAllowanceUs = 250;
constexpr bool HandOverWindowClosed(int64_t nowUs, int64_t tokenStartUs, int64_t lateUs) {
  return nowUs - tokenStartUs + lateUs > kHandOverUs - kWakeUpAllowanceUs;
}

// When a frame could go out.
enum class SendMoment {
  Handed,         // the caller hands a frame in
  Token,          // the hand-over token was read
  AnswerFetched,  // the caller fetched an answer
  AnswerTimedOut, // the awaited answer did not come in time
  Idle,           // a pass of the receive loop with no answer awaited
  BecameMaster,   // detection made the port bus master
};

// What the port knows at that moment.
struct SendSituation {
  BusType busType = BusType::None;
  bool answerAwaited = false; // a frame's answer, or a detection window's traffic
  int unreadAnswers = 0;      // answers stored and not yet fetched (0 to 2)
  // At the token only: bytes of another frame came behind it, and when its first byte came (the
  // clock's microseconds).
  bool bytesBehindToken = false;
  int64_t tokenStartUs = 0;
  // How much later than the master's beat the token was seen (microseconds), which shortens the
  // window, and whether the read that brought it brought other bytes before it (another frame's end,
  // another token): then the token waited in the driver for an unknown time and its window is gone.
  int64_t tokenLateUs = 0;
  bool tokenBehindOtherBytes = false;
  // A frame is arriving: its first bytes wait in the driver or in the receive buffer. A master's frame
  // started now would collide with it.
  bool frameArriving = false;
};

enum class SendVerdict {
  Send,   // write the frame now (at Handed: the frame handed in)
  Hold,   // keep it: at Handed, store the frame in the slot
  Refuse, // at Handed: the slot is occupied
};

struct SendDecision {
  SendVerdict verdict;
  std::optional<TraceLine> trace;
};

class SendSlot {
public:
  explicit SendSlot(const MonotonicClock &clock) : mClock(clock) {}

  // Whether the frame in the slot (at Handed: the frame handed in) goes out now.
  [[nodiscard]] SendDecision Decide(SendMoment moment, const SendSituation &situation) const;

  bool HasFrame() const { return mFrame.valid; }
  const FrameRecord &Frame() const { return mFrame; }
  void Store(const FrameRecord &record);
  void Clear() {
    mFrame.Clear();
    mWaiting.store(false, std::memory_order_release);
  }
  // Set while a frame waits in the slot; read without the slot's lock (the port's reads look at it).
  const std::atomic<bool> &FrameWaiting() const { return mWaiting; }

private:
  SendDecision DecideHanded(const SendSituation &situation) const;
  SendDecision DecideAtToken(const SendSituation &situation) const;

  const MonotonicClock &mClock;
  FrameRecord mFrame;
  std::atomic<bool> mWaiting{false};
};

} // namespace kvb
