/*
 * Keeps a fixed ring of frame records behind one lock: Put stores at the write index and ReadNext
 * takes from the read index, where -1 means empty. Make refuses rings above half the physical
 * memory and returns none when allocation fails.
 */
#include "bus/src/prom_buffer.h"

#include <new>
#include <stdexcept>
#include <unistd.h>

namespace kvb {
namespace {

// More than the machine's memory is never asked for: an overcommitting system would grant it and kill
// the process later, while the records are cleared.
bool FitsInMemory(int32_t capacity) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    // If the system cannot report its memory size, any capacity is allowed.
    return true;
  }
  const auto physical = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  return static_cast<unsigned long long>(capacity) * sizeof(FrameRecord) <= physical / 2;
}

} // namespace

PromBuffer::PromBuffer(int32_t capacity) : mCapacity(capacity < 1 ? 1 : capacity) {
  mRecords.resize(static_cast<size_t>(mCapacity));
}

std::shared_ptr<PromBuffer> PromBuffer::Make(int32_t capacity) {
  if (!FitsInMemory(capacity)) {
    return nullptr;
  }
  try {
    return std::make_shared<PromBuffer>(capacity);
  } catch (const std::bad_alloc &) {
    return nullptr;
  } catch (const std::length_error &) {
    return nullptr;
  }
}

PromBuffer::PutResult PromBuffer::Put(const FrameRecord &record) {
  std::lock_guard lock(mLock);
  // The write index has caught up with the oldest unread record, so every slot is unread.
  if (mWriteIndex == mReadIndex) {
    return PutResult::Full;
  }
  mRecords[static_cast<size_t>(mWriteIndex)] = record;
  if (mReadIndex == -1) {
    mReadIndex = mWriteIndex;
  }
  mWriteIndex = mWriteIndex + 1 == mCapacity ? 0 : mWriteIndex + 1;
  return PutResult::Stored;
}

bool PromBuffer::ReadNext(FrameRecord &out) {
  std::lock_guard lock(mLock);
  if (mReadIndex == -1) {
    return false;
  }
  out = mRecords[static_cast<size_t>(mReadIndex)];
  const int32_t next = mReadIndex + 1 == mCapacity ? 0 : mReadIndex + 1;
  // Reaching the write index empties the ring. With capacity 4, read 3 and write 0, next is 0, so
  // the read index becomes -1.
  mReadIndex = next == mWriteIndex ? -1 : next;
  return true;
}

void PromBuffer::DeleteAll() {
  std::lock_guard lock(mLock);
  mReadIndex = -1;
}

int32_t PromBuffer::Unread() const {
  std::lock_guard lock(mLock);
  if (mReadIndex == -1) {
    return 0;
  }
  const int32_t n = mWriteIndex - mReadIndex;
  // Handles a wrapped or full ring. Write 1, read 3 and capacity 4 give 2; equal indices give the
  // capacity.
  return n > 0 ? n : n + mCapacity;
}

} // namespace kvb
