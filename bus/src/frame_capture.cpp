/*
 * Lets the port thread copy frames into a ring that the caller's thread attaches or detaches, both
 * under one lock.
 */
#include "bus/src/frame_capture.h"

namespace kvb {

void FrameCapture::Capture(const FrameRecord &frame, const PortSink &sink) {
  std::lock_guard lock(mLock);
  if (!mRing) {
    return;
  }
  const bool stored = mRing->Put(frame) == PromBuffer::PutResult::Stored;
  // exchange posts only when the flag was clear, so a run of captures gives one event until
  // SetEventPosted(false).
  if (!mEventPosted.exchange(true)) {
    sink.Post(stored ? KVB_EVENT_PROM_RECORD : KVB_EVENT_PROM_FULL, 0);
  }
}

void FrameCapture::Attach(std::shared_ptr<PromBuffer> ring) {
  std::lock_guard lock(mLock);
  mRing = std::move(ring);
}

std::shared_ptr<PromBuffer> FrameCapture::Attached() const {
  std::lock_guard lock(mLock);
  return mRing;
}

} // namespace kvb
