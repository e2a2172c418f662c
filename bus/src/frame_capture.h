#pragma once
// A port's capture (promiscuous mode): the ring the port thread copies every recognised frame into,
// attached and detached by the caller's thread, and the flag that keeps a run of captures to one
// event until the caller has read the ring empty.
#include <atomic>
#include <memory>
#include <mutex>

#include "bus/src/frame_record.h"
#include "bus/src/port_sink.h"
#include "bus/src/prom_buffer.h"

namespace kvb {

class FrameCapture {
public:
  // In the port thread: the frame goes into the attached ring, if any; the first capture after the
  // flag was cleared posts KVB_EVENT_PROM_RECORD (KVB_EVENT_PROM_FULL when the ring had no room).
  void Capture(const FrameRecord &frame, const PortSink &sink);

  // None: detach.
  void Attach(std::shared_ptr<PromBuffer> ring);
  std::shared_ptr<PromBuffer> Attached() const;
  // While set, captures post no event.
  bool EventPosted() const { return mEventPosted.load(); }
  void SetEventPosted(bool posted) { mEventPosted.store(posted); }

private:
  mutable std::mutex mLock;
  std::shared_ptr<PromBuffer> mRing;
  std::atomic<bool> mEventPosted{false};
};

} // namespace kvb
