/*
 * Keeps a port's two answer slots and the wait for an answer. A write stamps the send time and
 * raises the waiting flag; the port thread stores answers, which ends the wait; the caller takes
 * them oldest first, with one held back while it does not fit the caller's room. Held methods run
 * with the send lock taken, while the flag, stamp, line time and awaited address are atomics that
 * may be read without it.
 */
#include "bus/src/answer_slots.h"

namespace kvb {

// Once Store has reset the awaited address to kAnyStation, only kAnyStation and 0x01 pass.
bool AnswerSlots::FromAwaitedStation(const FrameRecord &frame) const {
  return frame.addr == kAnyStation || frame.addr == 0x01 || frame.addr == mAwaitedAddress.load();
}

// The stamp first: a wait is never seen running with the stamp of an older one.
void AnswerSlots::ListenFromNow() {
  // A line time of 0 makes the time limit count from the stamp itself.
  mLineMs.store(0);
  mSendTime.Stamp(mClock);
  mWaiting.store(true);
}

// The stamp is the write's own time, so the time to an answer never comes out negative; the line time
// only moves the time limit.
void AnswerSlots::Held::BeginWait(int64_t msUntilSent) {
  mSlots.mLineMs.store(msUntilSent);
  mSlots.mSendTime.Stamp(mSlots.mClock);
  mSlots.mWaiting.store(true);
}

bool AnswerSlots::Held::ListenInstead() {
  // Exchange reads and raises the flag in one step.
  const bool waited = mSlots.mWaiting.exchange(true);
  mSlots.mLineMs.store(0);
  mSlots.mSendTime.Stamp(mSlots.mClock);
  return waited;
}

bool AnswerSlots::Held::Overdue(int64_t limitMs) const {
  return mSlots.mWaiting.load() && mSlots.MsSinceOnLine() > limitMs;
}

// With slots 1 and mFirst filled, this returns Full even though mSecond is free. Full returns
// before the address and flag are touched, so the wait goes on.
AnswerSlots::Stored AnswerSlots::Held::Store(const FrameRecord &frame, int slots) {
  Stored stored = Stored::Full;
  if (!mSlots.mFirst.valid) {
    mSlots.mFirst = frame;
    stored = Stored::First;
  } else if (slots > 1 && !mSlots.mSecond.valid) {
    mSlots.mSecond = frame;
    stored = Stored::Second;
  } else {
    return stored;
  }
  mSlots.mAwaitedAddress.store(kAnyStation);
  mSlots.mWaiting.store(false);
  return stored;
}

int AnswerSlots::Held::Unread() const {
  return (mSlots.mFirst.valid ? 1 : 0) + (mSlots.mSecond.valid ? 1 : 0);
}

bool AnswerSlots::Held::TakeOldest(FrameRecord &out) {
  FrameRecord &first = mSlots.mFirst;
  FrameRecord &second = mSlots.mSecond;
  if (!first.valid && !second.valid) {
    out = first;
    return false;
  }
  // A lone answer in mSecond moves up first, so mFirst always holds the oldest.
  if (!first.valid) {
    first = second;
    second.Clear();
  }
  out = first;
  if (second.valid) {
    first = second;
    second.Clear();
  } else {
    first.Clear();
  }
  return true;
}

// An answer held back goes out before any slot. For example, with 300 data bytes and room 256 the
// result is TooLarge with slotFreed true; a later call with room 300 gives Answer with slotFreed
// false.
AnswerSlots::HandOut AnswerSlots::Held::TakeOldestFitting(FrameRecord &out, std::size_t room) {
  bool slotFreed = false;
  if (!mSlots.mHeldBack.valid) {
    if (!TakeOldest(mSlots.mHeldBack)) {
      out = mSlots.mHeldBack;
      return {Handed::None, false};
    }
    slotFreed = true;
  }
  if (static_cast<std::size_t>(mSlots.mHeldBack.dataLength) > room) {
    return {Handed::TooLarge, slotFreed};
  }
  out = mSlots.mHeldBack;
  mSlots.mHeldBack.Clear();
  return {Handed::Answer, slotFreed};
}

} // namespace kvb
