#pragma once
// The program's link to its controller and what the link keeps: the program makes one for its run and
// hands it down as the current link; a test makes a fresh one for what it checks. Links nest: the
// newest live one is current, and when it ends the one before is current again.
#include <memory>

#include "protocol/ctr_data.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"

class CtrLink {
public:
  // Becomes the current link.
  CtrLink();
  // The link before is current again; links end in the reverse order of their making.
  ~CtrLink();
  CtrLink(const CtrLink &) = delete;
  CtrLink &operator=(const CtrLink &) = delete;

  CtrData &Data() { return mData; }
  SendSlot &Slot() { return mSlot; }
  ReplyMemory &Replies() { return mReplies; }

private:
  struct Idle {};
  // The link of no connection, current while no other lives, so that code that runs before the
  // program's link or after it still finds one.
  explicit CtrLink(Idle);
  friend CtrLink &Link();

  CtrData mData;
  SendSlot mSlot;
  ReplyMemory mReplies;
  CtrLink *mBefore = nullptr;
};

// The current link. Any thread may ask; a link is made and ended while no other thread uses it.
CtrLink &Link();

// A fresh link for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<CtrLink> OpenCtrLink();
