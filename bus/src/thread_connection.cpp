#include "bus/src/thread_connection.h"

#include <optional>

#include "bus/src/read_write_thread.h"

namespace kvb {
namespace {

HandedFrame Hand(const FrameRecord &record) {
  HandedFrame frame;
  frame.kind = ToInt(record.kind);
  frame.cmd = record.cmd;
  frame.addr = record.addr;
  frame.data.assign(record.data, record.data + record.dataLength);
  return frame;
}

// Hands out the held-back frame or the next one from take(); a frame too large for the caller's room is
// held back, so it stays the oldest unread one.
template <typename Take>
int32_t HandOut(std::optional<HandedFrame> &held, HandedFrame &frame, std::size_t room, Take take) {
  if (!held) {
    FrameRecord record;
    if (!take(record)) {
      return KVB_ERR_NO_DATA;
    }
    held = Hand(record);
  }
  if (held->data.size() > room) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  frame = std::move(*held);
  held.reset();
  return frame.kind;
}

class ThreadConnection : public PortConnection {
public:
  explicit ThreadConnection(const ConnectRequest &request)
      : mThread(request.target, request.message, request.devicePath, request.busType, request.id,
                request.busSearch) {
    mThread.SetHangUpHandler(request.onHangUp);
  }

  bool IsOpen() const override { return mThread.IsOpen(); }
  std::optional<int> AdapterLatencyMs() const override { return mThread.AdapterLatencyMs(); }
  void Resume() override { mThread.Resume(); }
  void Stop() override { mThread.ShutDown(); }
  bool HungUp() const override { return mThread.HungUp(); }
  int32_t CurrentBusType() const override { return mThread.CurrentBusType(); }

  int sendFrame(int32_t kind, uint8_t cmd, uint8_t addr, const uint8_t *data, int32_t len) override {
    FrameRecord record(mThread.EscapedFraming());
    if (kind == KVB_FRAME_SHORT) {
      record.BuildShort(cmd, addr);
    } else if (!record.BuildLong(cmd, addr, data, len)) {
      // Its stuffed form would not fit in a frame. The send path still traces the call and answers the
      // empty record with KVB_ERR_DATA_TOO_LONG, as it does for any record that holds no frame.
    }
    return mThread.sendFrame(record);
  }

  // Without a lock of its own: the exports call it with the port list let go, from any thread.
  int32_t TakeAnswer(HandedFrame &frame, std::size_t room) override {
    FrameRecord record;
    const int32_t result = mThread.HandOutAnswer(record, room);
    if (result >= 0) {
      frame = Hand(record);
    }
    return result;
  }

  bool HasCapture() const override { return mThread.AttachedPromBuffer() != nullptr; }

  bool StartCapture(int32_t capacity) override {
    auto ring = PromBuffer::Make(capacity); // here, never in the port thread
    if (!ring) {
      return false;
    }
    mThread.AttachPromBuffer(std::move(ring));
    mThread.SetPromEventPosted(false);
    return true;
  }

  void StopCapture() override {
    mThread.SetPromEventPosted(true);
    mThread.AttachPromBuffer(nullptr);
    mHeldRecord.reset();
  }

  int32_t ReadCapture(HandedFrame &frame, std::size_t room) override {
    const auto ring = mThread.AttachedPromBuffer();
    const int32_t result = HandOut(mHeldRecord, frame, room, [&ring](FrameRecord &record) {
      return ring != nullptr && ring->ReadNext(record);
    });
    if (result == KVB_ERR_NO_DATA) {
      mThread.SetPromEventPosted(false); // the caller has read the ring empty: the next capture tells
    }
    return result;
  }

  void ClearCapture() override {
    mHeldRecord.reset();
    if (const auto ring = mThread.AttachedPromBuffer()) {
      ring->DeleteAll();
    }
  }

private:
  ReadWriteThread mThread;
  std::optional<HandedFrame> mHeldRecord;
};

} // namespace

std::unique_ptr<PortConnection> MakeThreadConnection(const ConnectRequest &request) {
  return std::make_unique<ThreadConnection>(request);
}

} // namespace kvb
