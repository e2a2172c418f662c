#pragma once
// The program's link to its controller and what the link keeps: the program makes one for its run and
// hands it down as the current link; a test makes a fresh one for what it checks (run_object.h).
#include <atomic>
#include <memory>

#include "platform/run/run_object.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/link_clock.h"
#include "protocol/link_pace.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"

struct BusApi;

class CtrLink : public RunObject<CtrLink> {
public:
  CtrLink() = default;
  // The link of no connection.
  explicit CtrLink(IdleTag tag) : RunObject(tag) {}

  CtrData &Data() { return mData; }
  SendSlot &Slot() { return mSlot; }
  ReplyMemory &Replies() { return mReplies; }
  LinkEvents &Events() { return mEvents; }
  LinePace &Pace() { return mPace; }
  BusEventMemory &BusEvents() { return mBusEvents; }
  // The clock of the link's time-outs and pauses: the steady clock unless one was set.
  LinkClock &Clock() {
    LinkClock *clock = mClock.load();
    return clock != nullptr ? *clock : SteadyClock();
  }
  void SetClock(LinkClock *clock) { mClock.store(clock); }
  // The bus library's exports the link speaks through: NoBusApi() unless a table was set, so a link
  // given none fails each call as on a port that is not open. The table must outlive its use.
  const BusApi &Bus() const;
  void SetBus(const BusApi *bus) { mBus.store(bus); }

private:
  CtrData mData;
  SendSlot mSlot;
  ReplyMemory mReplies;
  LinkEvents mEvents;
  LinePace mPace;
  BusEventMemory mBusEvents;
  std::atomic<LinkClock *> mClock{nullptr};
  std::atomic<const BusApi *> mBus{nullptr};
};
RUN_OBJECT_DECLARE(CtrLink);

// The current link.
inline CtrLink &Link() {
  return CtrLink::Current();
}

// A fresh link for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<CtrLink> OpenCtrLink();
