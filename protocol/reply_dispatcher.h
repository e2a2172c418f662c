#pragma once
// Turns each controller answer into data in the program's stores and signals its response event.
#include <cstdint>
#include <mutex>
#include <optional>

#include "protocol/para_list.h"

enum CtrStatus : uint8_t {
  CTR_STATUS_FB = 0xFB,
  CTR_STATUS_FC = 0xFC,
  CTR_BUSY = 0xFD,
  CTR_NOT_IN_PARA = 0xFE,
  CTR_NOT_SUPPORTED = 0xFF
};

// A short frame: a status frame signals its event; any other command byte is ignored.
void HandleStatusFrame(uint8_t command);
// A long frame (reply): stores its data and signals its event. A reply shorter than its layout stores
// nothing it does not carry, but still signals its event, so that no requester waits for its time-out;
// the requester learns from the getters below that the reply was short.
void HandleDataFrame(uint8_t command, int32_t len, const uint8_t *data);

// The last parameter reply, and whether it was appended to the list (an equal number at the list's end
// skips it), so that a single-parameter read removes only what it added. In time-switch mode it went to
// the program store instead (never appended), with status 0 for a number of group 0xC (5 when its value
// was too long to keep) and 3 otherwise.
struct LastParaReply {
  ParaEntry entry{};
  bool appended = false;
  bool numbered = true; // false: the reply was too short to carry a number; nothing was stored
};
LastParaReply GetLastParaReply();

// The result byte of the last write-result reply; none when that reply carried no byte.
std::optional<uint8_t> GetLastWriteResult();

// A one-shot slot for a parameter reply that must not reach the list (the window's serial-number
// poll): while armed, the next parameter reply outside time-switch mode lands here instead.
void ArmParaReplySlot();
// The reply that the slot caught, if any; disarms the slot.
std::optional<ParaEntry> TakeParaReplySlot();

// The same for a write result (the window's serial-number write): while armed, the next write result
// lands here and no entry of the parameter list changes, whatever the list holds by then.
void ArmWriteResultSlot();
std::optional<uint8_t> TakeWriteResultSlot();

// A one-shot place for one reply that must not reach the stores, armed by the one who waits for it.
template <typename T> class OneShotSlot {
public:
  void Arm() {
    std::lock_guard lock(mMutex);
    mArmed = true;
    mValue.reset();
  }
  // True when armed: it keeps the first reply, and a repeat must not reach the stores either.
  bool Catch(const T &value) {
    std::lock_guard lock(mMutex);
    if (!mArmed) {
      return false;
    }
    if (!mValue) {
      mValue = value;
    }
    return true;
  }
  std::optional<T> Take() {
    std::lock_guard lock(mMutex);
    mArmed = false;
    auto value = mValue;
    mValue.reset();
    return value;
  }

private:
  std::mutex mMutex;
  bool mArmed = false;
  std::optional<T> mValue;
};

// What the dispatcher keeps of one link's replies (ctr_link.h) beside the controller's data: written on
// the thread that handles the replies, read by the requester once the reply's event came.
class ReplyMemory {
public:
  LastParaReply LastPara() const {
    std::lock_guard lock(mLock);
    return mLastPara;
  }
  void SetLastPara(const LastParaReply &reply) {
    std::lock_guard lock(mLock);
    mLastPara = reply;
  }
  std::optional<uint8_t> LastWriteResult() const {
    std::lock_guard lock(mLock);
    return mLastWriteResult;
  }
  void SetLastWriteResult(std::optional<uint8_t> result) {
    std::lock_guard lock(mLock);
    mLastWriteResult = result;
  }
  OneShotSlot<ParaEntry> &ParaSlot() { return mParaSlot; }
  OneShotSlot<uint8_t> &ResultSlot() { return mResultSlot; }

private:
  mutable std::mutex mLock;
  LastParaReply mLastPara;
  std::optional<uint8_t> mLastWriteResult;
  OneShotSlot<ParaEntry> mParaSlot;
  OneShotSlot<uint8_t> mResultSlot;
};
