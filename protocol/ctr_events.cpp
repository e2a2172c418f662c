#include "protocol/ctr_events.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "protocol/ctr_link.h"
#include "protocol/link_clock.h"
#include "protocol/link_pace.h"
#include "protocol/protocol_hooks.h"
#include "state/main_state.h"

class LinkEvents::State {
public:
  std::atomic<int32_t> timeout{1000}; // the reply time-out
  std::atomic<uint32_t> answers{0};

  void Signal(int32_t number) {
    {
      std::lock_guard lock(mMutex);
      mSignalled |= 1u << number;
      mGivenUp = false;
      mIdle = false;
    }
    mChanged.notify_all();
  }

  void ResetAll() {
    std::lock_guard lock(mMutex);
    mSignalled = 0;
    mEnded.reset();
    mFrameWritten = false;
    mFrameWrittenAt.reset();
    mGivenUp = false;
    mGivenUpUntil = kNever;
    mAnswered = false;
  }

  void Answered() {
    {
      std::lock_guard lock(mMutex);
      mGivenUp = false;
      mAnswered = true;
      ++mAnswerCount;
      if (mRepeatOfGivenUp) {
        // It may be the late answer to the write given up: the repeat's own may still come.
        mRepeatOfGivenUp = false;
        OwnAnswerMayStillComeLocked();
        // Answers come in the order of their writes: if this is the first write's, each later write of
        // the chain has one due as late after it, the repeat's own last.
        const int64_t chainLateBy = ProtocolClock().NowMs() - mChainStartedAt;
        mLateByIfGivenUpOnes = chainLateBy;
        if (chainLateBy >= mOwnAnswerMs) {
          mChainAnswersDue = mChainWrites - 1;
          mOwnAnswerUntil = std::max(
              mOwnAnswerUntil, mWrittenAt + std::min<int64_t>(chainLateBy, timeout.load()) + mOwnAnswerMs);
        }
      }
      mIdle = false;
    }
    mChanged.notify_all();
  }

  int64_t OwnAnswerWait() {
    std::lock_guard lock(mMutex);
    return OwnAnswerWaitLocked();
  }

  void OwnAnswerMayStillCome() {
    std::lock_guard lock(mMutex);
    OwnAnswerMayStillComeLocked();
  }

  // Before the next request goes out: while the last one's own answer may still come, the line is left
  // to it until an answer comes or its time has passed.
  void AwaitOwnAnswer() {
    LinkClock &clock = ProtocolClock();
    std::unique_lock lock(mMutex);
    const uint32_t answers = mAnswerCount;
    ++mWaiters;
    mAwaitingOwn = true;
    while ((mAnswerCount == answers || mChainAnswersDue > 0) && mSignalled == 0 && !mEnded) {
      const int64_t now = clock.NowMs();
      if (now >= mOwnAnswerUntil) {
        break;
      }
      if (mStopCheck && now >= mNextStopCheck) {
        if (AskStopLocked(lock, now)) {
          break;
        }
        continue;
      }
      mWakeAt = mStopCheck ? std::min(mOwnAnswerUntil, mNextStopCheck) : mOwnAnswerUntil;
      SleepLocked(lock, clock, now);
    }
    --mWaiters;
    mAwaitingOwn = false;
    mOwnAnswerUntil = 0;
    mChainAnswersDue = 0;
  }

  // What a past request left behind for the next one is forgotten (a new start).
  void ForgetPast() {
    std::lock_guard lock(mMutex);
    mGivenUpCommand.reset();
    mRepeatOfGivenUp = false;
    mLateByIfGivenUpOnes = 0;
    mOwnAnswerUntil = 0;
    mChainWrites = 0;
    mChainAnswersDue = 0;
  }

  // The library's answer time-out for our written frame: an answer that still comes before the next
  // send is this request's. On a slow link the wait goes on for it until waitMs after the write, and
  // ends there as a lost reply.
  void GivenUp(std::optional<int64_t> waitMs) {
    {
      std::lock_guard lock(mMutex);
      if (!mFrameWritten || mAnswered) {
        return;
      }
      mGivenUp = true;
      mGivenUpWrittenAt = mWrittenAt;
      mGivenUpCommand = mCommand;
      if (waitMs) {
        mGivenUpUntil = mWrittenAt + *waitMs;
        mWakeAt = std::min(mWakeAt, mGivenUpUntil); // a waiter looks again then, before it wakes
      } else {
        mGivenUpUntil = kNever;
        if (!mEnded) {
          mEnded = WaitEnd::ReplyLost;
        }
      }
      mIdle = false;
    }
    mChanged.notify_all();
  }

  // Once the library gave the request up or took an answer for it, it waits for no frame: one that
  // comes then is the request's answer while its requester still waits for one (after an answer of
  // another kind it waits again, and is listening in between), and a stray answer otherwise. Either is late
  // by the time since the write of the last request given up (a stray one answers that or a repeat sent over
  // its answer).
  LateCopy Late() {
    std::lock_guard lock(mMutex);
    if (!mGivenUp && !mAnswered) {
      return {LateFrame::NotLate, 0};
    }
    if (mChainAnswersDue > 0) {
      --mChainAnswersDue;
    }
    if (mAwaitingOwn) {
      ++mAnswerCount;
      mIdle = false; // the waiter has an answer to look at, not only the clock
      mChanged.notify_all();
      // A second answer to a repeat: the one it took was the given-up write's, that late.
      return {LateFrame::OwnAnswerOfTheLast, std::exchange(mLateByIfGivenUpOnes, 0)};
    }
    const int64_t now = ProtocolClock().NowMs();
    const bool givenUpLately = mGivenUpWrittenAt && now - *mGivenUpWrittenAt <= timeout.load();
    const int64_t lateBy = now - (givenUpLately ? *mGivenUpWrittenAt : mWrittenAt);
    // A requester that waits again takes the answers in turn, however many came meanwhile.
    if (!mEnded && (mListeners > 0 || (mWaiters > 0 && mSignalled == 0))) {
      mGivenUp = false;
      return {LateFrame::TheAnswer, lateBy};
    }
    return {LateFrame::AfterTheAnswer, lateBy};
  }

  void Listen(int change) {
    std::lock_guard lock(mMutex);
    mListeners += change;
  }

  void FrameWritten() {
    {
      std::lock_guard lock(mMutex);
      const int64_t now = ProtocolClock().NowMs();
      mFrameWritten = true;
      mFrameWrittenAt = now;
      if (mReplyWait) {
        mWakeAt = std::min(mWakeAt, ReplyDeadlineLocked(*mReplyWait)); // a waiter looks again then
      }
      mIdle = false;
    }
    mChanged.notify_all();
  }

  void Sending(uint8_t command, int32_t length) {
    std::lock_guard lock(mMutex);
    mWrittenAt = ProtocolClock().NowMs();
    mCommand = command;
    mOwnAnswerMs = kLibraryAnswerMs + (length + kFrameBytes) * kByteUs / 1000 + 1;
    mRepeatOfGivenUp = mGivenUpCommand == command;
    mGivenUpCommand.reset();
    if (mRepeatOfGivenUp) {
      ++mChainWrites;
    } else {
      mChainWrites = 1;
      mChainStartedAt = mWrittenAt;
    }
    mChainAnswersDue = 0;
    mLateByIfGivenUpOnes = 0;
  }

  // A lost reply of a frame written before this request began is not this request's.
  void End(WaitEnd why, bool onlyOnceWritten) {
    {
      std::lock_guard lock(mMutex);
      if (onlyOnceWritten && !mFrameWritten) {
        return;
      }
      if (!mEnded) {
        mEnded = why;
      }
      mIdle = false;
    }
    mChanged.notify_all();
  }

  // fromWrite: the time-out counts from the write of the request's frame, as no answer can come before
  // it; a frame the library has not written yet is waited for until FRAME_OUT_LIMIT_MS.
  WaitResult Wait(int32_t timeoutMs, bool fromWrite) {
    LinkClock &clock = ProtocolClock();
    const ReplyWait wait{clock.NowMs(), timeoutMs};
    std::unique_lock lock(mMutex);
    ++mWaiters;
    if (fromWrite) {
      mReplyWait = wait;
    }
    WaitResult result;
    for (;;) {
      if (mSignalled != 0) {
        result.event = std::countr_zero(mSignalled);
        result.end = WaitEnd::Answer;
        mSignalled &= ~(1u << result.event);
        break;
      }
      if (mEnded) {
        result.end = *mEnded;
        mEnded.reset();
        break;
      }
      const int64_t now = clock.NowMs();
      const int64_t deadline = fromWrite ? ReplyDeadlineLocked(wait) : wait.startMs + timeoutMs;
      if (mGivenUp && now >= mGivenUpUntil) {
        // Still given up: an answer after this is late, and tells how late the link is.
        result.end = WaitEnd::ReplyLost;
        mGivenUpUntil = kNever;
        NoteLateAnswerMissed();
        break;
      }
      if (now >= deadline) {
        if (mGivenUp) {
          result.end = WaitEnd::ReplyLost;
          mGivenUp = false;
        }
        break;
      }
      if (mStopCheck && now >= mNextStopCheck) {
        if (AskStopLocked(lock, now)) {
          result.end = WaitEnd::Stopped;
          break;
        }
        continue;
      }
      mWakeAt = mGivenUp ? std::min(deadline, mGivenUpUntil) : deadline;
      if (mStopCheck) {
        mWakeAt = std::min(mWakeAt, mNextStopCheck);
      }
      SleepLocked(lock, clock, now);
    }
    --mWaiters;
    if (fromWrite) {
      mReplyWait.reset();
    }
    return result;
  }

  bool StopDue() {
    std::unique_lock lock(mMutex);
    const int64_t now = ProtocolClock().NowMs();
    return mStopCheck && now >= mNextStopCheck && AskStopLocked(lock, now);
  }

  std::optional<IdleWaiter> Idle() {
    std::lock_guard lock(mMutex);
    if (mWaiters > 0 && mIdle && mSignalled == 0 && !mEnded) {
      return IdleWaiter{mNaps, mWakeAt};
    }
    return std::nullopt;
  }

  void Poke() {
    {
      std::lock_guard lock(mMutex);
      mIdle = false;
    }
    mChanged.notify_all();
  }

  void SetStopCheck(std::shared_ptr<std::function<bool()>> check) {
    {
      std::lock_guard lock(mMutex);
      mStopCheck = std::move(check);
      mStopSeen = false;
      mNextStopCheck = ProtocolClock().NowMs() + STOP_POLL_MS;
      mIdle = false;
    }
    mChanged.notify_all();
  }

  bool StopSeen() {
    std::lock_guard lock(mMutex);
    return mStopSeen;
  }

private:
  struct ReplyWait {
    int64_t startMs;
    int32_t timeoutMs;
  };

  int64_t ReplyDeadlineLocked(const ReplyWait &wait) const {
    if (!mFrameWrittenAt) {
      return wait.startMs + std::max(wait.timeoutMs, FRAME_OUT_LIMIT_MS);
    }
    return std::max(wait.startMs, *mFrameWrittenAt) + wait.timeoutMs;
  }

  // Until mWakeAt or a change; a manual clock's waiter is woken by whoever moves it.
  void SleepLocked(std::unique_lock<std::mutex> &lock, LinkClock &clock, int64_t now) {
    ++mNaps;
    mIdle = true;
    if (clock.IsManual()) {
      mChanged.wait(lock);
    } else {
      mChanged.wait_for(lock, std::chrono::milliseconds(mWakeAt - now));
    }
    mIdle = false;
  }

  void OwnAnswerMayStillComeLocked() {
    mOwnAnswerUntil = std::max(mOwnAnswerUntil, mWrittenAt + OwnAnswerWaitLocked());
  }

  int64_t OwnAnswerWaitLocked() const {
    return std::max(mOwnAnswerMs, LostReplyWaitMs(timeout.load()).value_or(0));
  }

  // The check may ask the window, which must never wait for this lock: it runs unlocked.
  bool AskStopLocked(std::unique_lock<std::mutex> &lock, int64_t now) {
    const auto check = mStopCheck;
    mNextStopCheck = now + STOP_POLL_MS;
    lock.unlock();
    const bool stop = (*check)();
    lock.lock();
    mStopSeen = mStopSeen || stop;
    return stop;
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  uint32_t mSignalled = 0;
  std::optional<WaitEnd> mEnded;
  bool mFrameWritten = false;
  std::optional<int64_t> mFrameWrittenAt; // the request's frame, as the library told it
  std::optional<ReplyWait> mReplyWait;    // of a requester whose time-out counts from the write
  bool mGivenUp = false;                  // the library gave the request up while its answer was waited for
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  int64_t mGivenUpUntil = kNever;           // the end of a slow link's wait for a reply the library gave up
  int64_t mWrittenAt = 0;                   // when the library was given the request's frame
  std::optional<int64_t> mGivenUpWrittenAt; // the write of the last request the library gave up
  bool mAnswered = false;                   // the request in flight has had its answer
  uint32_t mAnswerCount = 0;
  uint8_t mCommand = 0; // of the request in flight
  // The library's wait for an answer: 30 ms after the frame's last byte, 40 while an answer has begun;
  // a frame's bytes beside its data, and a byte's time at 19200 baud.
  static constexpr int64_t kLibraryAnswerMs = 40;
  static constexpr int64_t kFrameBytes = 8;
  static constexpr int64_t kByteUs = 573;
  int64_t mOwnAnswerMs = kLibraryAnswerMs;
  // The command of the last request the library gave up, while no other was sent after it: a repeat
  // of it that is answered may have had the given-up one's late answer.
  std::optional<uint8_t> mGivenUpCommand;
  bool mRepeatOfGivenUp = false;
  // How late the answer a repeat took was if it was the given-up write's (0: none taken).
  int64_t mLateByIfGivenUpOnes = 0;
  int64_t mOwnAnswerUntil = 0; // the next request waits until then for the last one's own answer
  // The writes of one request repeated after the library gave it up, from the first; answers of them
  // still due keep the next request off the line.
  int32_t mChainWrites = 0;
  int64_t mChainStartedAt = 0;
  int32_t mChainAnswersDue = 0;
  bool mAwaitingOwn = false;
  int mWaiters = 0;
  int mListeners = 0; // requesters that wait again for the same request's answer
  // Asleep with nothing new since it lay down: whoever changes what a waiter looks at clears it, so a
  // manual clock's mover never takes a woken waiter that has not run yet for an idle one.
  bool mIdle = false;
  uint64_t mNaps = 0;
  int64_t mWakeAt = 0;
  std::shared_ptr<std::function<bool()>> mStopCheck;
  int64_t mNextStopCheck = 0;
  bool mStopSeen = false;
};

LinkEvents::LinkEvents() : mState(std::make_unique<State>()) {}
LinkEvents::~LinkEvents() = default;

namespace {

bool IsEvent(int32_t number) {
  return number >= 0 && number < CTR_EVENT_COUNT;
}

LinkEvents::State &Events() {
  return Link().Events().Get();
}

} // namespace

void InitEvents() {
  Events().ResetAll();
  Events().ForgetPast();
}
void ResetEvents() {
  Events().ResetAll();
}
void SetEventTimeout(int32_t milliseconds) {
  Events().timeout.store(milliseconds);
}
int32_t GetEventTimeout() {
  return Events().timeout.load();
}
int32_t WaitForEvent() {
  return Events().Wait(Events().timeout.load(), true).event;
}
WaitResult WaitForReply() {
  return Events().Wait(Events().timeout.load(), true);
}
WaitResult WaitForReplyWithin(int32_t milliseconds) {
  return Events().Wait(milliseconds, false);
}
uint32_t AnswersSoFar() {
  return Events().answers.load();
}
std::optional<IdleWaiter> IdleEventWaiter() {
  return Events().Idle();
}
bool EventWaiterIdle() {
  return IdleEventWaiter().has_value();
}

void NoteFrameSending(uint8_t command, int32_t length) {
  Events().Sending(command, length);
}
void NoteAnswerNotOwn() {
  Events().OwnAnswerMayStillCome();
}
int32_t OwnAnswerWaitMs() {
  return static_cast<int32_t>(Events().OwnAnswerWait());
}
void AwaitOwnAnswerOfLastRequest() {
  Events().AwaitOwnAnswer();
}
void NoteFrameWritten() {
  Events().FrameWritten();
}
void NoteReplyLost() {
  Events().GivenUp(LostReplyWaitMs(Events().timeout.load()));
}
void NoteWaitTakenByLibrary() {
  Events().Answered();
}
LateCopy TakeLateFrame() {
  return Events().Late();
}
void NoteRequestDropped() {
  Events().End(WaitEnd::ReplyLost, false);
}
void NoteSendRefused() {
  Events().End(WaitEnd::SendRefused, false);
}

ReplyListenScope::ReplyListenScope() {
  Events().Listen(1);
}
ReplyListenScope::~ReplyListenScope() {
  Events().Listen(-1);
}

WaitStopScope::WaitStopScope(std::function<bool()> stopRequested) {
  Events().SetStopCheck(std::make_shared<std::function<bool()>>(std::move(stopRequested)));
}
WaitStopScope::~WaitStopScope() {
  Events().SetStopCheck(nullptr);
}
bool WaitStopScope::Stopped() const {
  return Events().StopSeen();
}
bool TransferStopDue() {
  return Events().StopDue();
}
void PokeEventWaiters() {
  Events().Poke();
}

void SignalEvent(int32_t number) {
  if (IsEvent(number)) {
    Events().Signal(number);
  }
}

void FireEvent(int32_t number) {
  if (!IsEvent(number)) {
    return;
  }
  Events().Answered();
  ++Events().answers;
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
    Events().Signal(number);
    return;
  }
}
