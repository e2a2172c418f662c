#include "bus/src/prom_buffer.h"

namespace kvb {

PromBuffer::PromBuffer(int32_t capacity) : mCapacity(capacity < 1 ? 1 : capacity) {}

PromBuffer::PutResult PromBuffer::put(const FrameRecord &record) {
  std::lock_guard lock(mLock);
  if (mWriteIndex == mReadIndex) {
    return PutResult::Full;
  }
  if (static_cast<size_t>(mWriteIndex) == mRecords.size()) {
    mRecords.push_back(record);
  } else {
    mRecords[static_cast<size_t>(mWriteIndex)] = record;
  }
  if (mReadIndex == -1) {
    mReadIndex = mWriteIndex;
  }
  mWriteIndex = mWriteIndex + 1 == mCapacity ? 0 : mWriteIndex + 1;
  return PutResult::Stored;
}

bool PromBuffer::readNext(FrameRecord &out) {
  std::lock_guard lock(mLock);
  if (mReadIndex == -1) {
    return false;
  }
  out = mRecords[static_cast<size_t>(mReadIndex)];
  const int32_t next = mReadIndex + 1 == mCapacity ? 0 : mReadIndex + 1;
  mReadIndex = next == mWriteIndex ? -1 : next;
  return true;
}

void PromBuffer::deleteAll() {
  std::lock_guard lock(mLock);
  mReadIndex = -1;
}

int32_t PromBuffer::unread() const {
  std::lock_guard lock(mLock);
  if (mReadIndex == -1) {
    return 0;
  }
  const int32_t n = mWriteIndex - mReadIndex;
  return n > 0 ? n : n + mCapacity;
}

} // namespace kvb
