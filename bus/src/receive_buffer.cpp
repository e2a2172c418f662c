/*
 * Keeps, beside the held bytes, up to 16 runs, one per read. Each run records where the read's
 * bytes start and when they came, so a byte's arrival is paced at byteNs from its run's first
 * arrival and capped at the run's last. Append adds runs, DropFront shifts bytes and runs after
 * frames are cut, and the lookups search runs by start index.
 */
#include "bus/src/receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace kvb {

bool ReceiveBuffer::Append(const uint8_t *bytes, int32_t n, Arrival arrival, int64_t byteNs) {
  // Set before the fit check, so even bytes that overflow count as line activity.
  lastByteTime.Set(arrival.lastUs / 1000);
  lastByteUs = arrival.lastUs;
  if (count == 0) {
    firstByteTime.Set(arrival.firstUs / 1000);
    mRunCount = 0;
  }
  // At most kSize-1 bytes are held. Example: count 500 plus 12 reaches 512, so the buffer is
  // cleared.
  if (count + n >= kSize) {
    Clear();
    return false;
  }
  if (mRunCount == kRuns) {
    // The two oldest reads become one: their bytes keep the first one's start and the later end.
    mRuns[0].lastUs = mRuns[1].lastUs;
    std::copy(mRuns + 2, mRuns + kRuns, mRuns + 1);
    --mRunCount;
  }
  mRuns[mRunCount++] = {count, arrival.firstUs, arrival.lastUs, byteNs, true, arrival.waitingAtWake};
  std::memcpy(data + count, bytes, static_cast<size_t>(n));
  count += n;
  return true;
}

bool ReceiveBuffer::BeganRead(int32_t index) const {
  for (int run = 0; run < mRunCount; ++run) {
    if (mRuns[run].start == index) {
      return mRuns[run].readStart;
    }
  }
  return false;
}

int ReceiveBuffer::WaitingAtWake(int32_t index) const {
  for (int run = 0; run < mRunCount; ++run) {
    if (mRuns[run].start == index) {
      return mRuns[run].readStart ? mRuns[run].waitingAtWake : 0;
    }
  }
  return 0;
}

int64_t ReceiveBuffer::ArrivalOf(int32_t index) const {
  int run = 0;
  // Picks the last run starting at or before index.
  while (run + 1 < mRunCount && mRuns[run + 1].start <= index) {
    ++run;
  }
  if (mRunCount == 0) {
    return firstByteTime.IsSet() ? firstByteTime.Ms() * 1000 : TimeStamp::kNever;
  }
  const Run &r = mRuns[run];
  // Example: firstUs 1000, lastUs 3000, byteNs 500000; index start+2 gives 1000 + 2*500 = 2000.
  const int64_t paced = r.firstUs + static_cast<int64_t>(index - r.start) * r.byteNs / 1000;
  return std::min(paced, r.lastUs);
}

void ReceiveBuffer::DropFront(int32_t n) {
  if (n >= count) {
    Clear();
    return;
  }
  std::memmove(data, data + n, static_cast<size_t>(count - n));
  count -= n;
  int dropped = 0;
  // Counts the runs whose bytes all fall before n; the last run starting at or before n becomes
  // the front.
  while (dropped + 1 < mRunCount && mRuns[dropped + 1].start <= n) {
    ++dropped;
  }
  // The front run's first byte is now a later one of its read.
  Run &front = mRuns[dropped];
  // The front keeps readStart only if it began exactly at n; its firstUs advances by the paced
  // time of its dropped bytes.
  front.readStart = front.readStart && front.start == n;
  front.firstUs =
      std::min(front.firstUs + static_cast<int64_t>(n - front.start) * front.byteNs / 1000, front.lastUs);
  front.start = n;
  std::copy(mRuns + dropped, mRuns + mRunCount, mRuns);
  mRunCount -= dropped;
  for (int i = 0; i < mRunCount; ++i) {
    mRuns[i].start -= n;
  }
  firstByteTime.Set(mRuns[0].firstUs / 1000);
}

} // namespace kvb
