#pragma once
// The program's link to its controller and what the link keeps: the program makes one for its run and
// hands it down as the current link; a test makes a fresh one for what it checks (run_object.h).
#include <memory>

#include "platform/run/run_object.h"
#include "protocol/ctr_data.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"

class CtrLink : public RunObject<CtrLink> {
public:
  CtrLink() = default;
  // The link of no connection.
  explicit CtrLink(IdleTag tag) : RunObject(tag) {}

  CtrData &Data() { return mData; }
  SendSlot &Slot() { return mSlot; }
  ReplyMemory &Replies() { return mReplies; }

private:
  CtrData mData;
  SendSlot mSlot;
  ReplyMemory mReplies;
};
RUN_OBJECT_DECLARE(CtrLink);

// The current link.
inline CtrLink &Link() {
  return CtrLink::Current();
}

// A fresh link for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<CtrLink> OpenCtrLink();
