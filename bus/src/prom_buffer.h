#pragma once
// The promiscuous-mode ring of one connection: copies of every frame the port thread recognises,
// oldest first. Capture (port thread), read, delete and the connection's hand-over of the ring exclude
// each other through the ring's own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bus/src/frame_record.h"

namespace kvb {

class PromBuffer {
public:
  enum class PutResult { Stored, Full };

  // A capacity below 1 makes a ring of 1. Every slot is made here, so the port thread never
  // allocates; std::bad_alloc when the memory cannot be had.
  explicit PromBuffer(int32_t capacity);
  // The ring, or none when its records would not fit in the memory the process can have.
  static std::shared_ptr<PromBuffer> Make(int32_t capacity);

  // Full: the record is dropped and the older unread records stay.
  PutResult Put(const FrameRecord &record);
  // The oldest unread record; false when the ring is empty.
  bool ReadNext(FrameRecord &out);
  void DeleteAll();

  int32_t Capacity() const { return mCapacity; }
  int32_t Unread() const;

private:
  mutable std::mutex mLock;
  std::vector<FrameRecord> mRecords;
  const int32_t mCapacity;
  int32_t mWriteIndex = 0;
  int32_t mReadIndex = -1;
};

} // namespace kvb
