#pragma once
// Where one port's events and trace lines go: events to the connection's event target as
// (message, code, port id | value << 16), trace lines to the library's trace log. Both may be used
// from the port thread and the caller's thread at once.
#include <cstdint>
#include <memory>
#include <string>

#include "bus/src/frame_record.h"
#include "bus/src/trace_log.h"
#include "kvb_vov2.h"

namespace kvb {

// The held bytes as two upper-case hexadecimal digits each, without separators.
std::string ToHex(const uint8_t *bytes, int32_t count);
// Like ToHex, with the data of a password request left out ("**").
std::string HexWithoutPasswords(const uint8_t *bytes, int32_t count);

class PortSink {
public:
  PortSink(KVB_HWND window, uint32_t message, int32_t portId)
      : mWindow(window), mMessage(message), mPortId(portId), mTraceLog(LibraryTraceLog()) {}

  int32_t PortId() const { return mPortId; }

  void Post(uint32_t code, int32_t value) const;
  // KVB_EVENT_FREE_TO_SEND with the library's next number, traced with the place that posts it.
  void PostFreeToSend(int level, const char *place) const;

  void Trace(int level, const char *tag, const char *text) const;
  void Tracef(int level, const char *tag, const char *format, ...) const
      __attribute__((format(printf, 4, 5)));
  void TraceHex(int level, const char *tag, const uint8_t *bytes, int32_t count) const;
  // Received bytes not yet cut into frames: a password request's data is left out.
  void TraceReceived(int level, const char *tag, const uint8_t *bytes, int32_t count) const;
  // The frame's first rawLength bytes, or only their count for a frame whose data is a password.
  void TraceFrameBytes(int level, const char *tag, const FrameRecord &frame, int32_t rawLength) const;
  void traceFrame(const FrameRecord &frame, const char *tag) const {
    TraceFrameBytes(2, tag, frame, frame.rawLength);
  }

private:
  KVB_HWND mWindow;
  uint32_t mMessage;
  const int32_t mPortId;
  // The port keeps the log it started with: a shut-down closes it, never frees it under a writer.
  std::shared_ptr<TraceLog> mTraceLog;
};

} // namespace kvb
