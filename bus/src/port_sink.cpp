#include "bus/src/port_sink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bus/src/bus_counters.h"

namespace kvb {

std::string ToHex(const uint8_t *bytes, int32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(static_cast<size_t>(std::max(count, 0)) * 2);
  for (int32_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// The received bytes as hex, with everything after the header of a password request shown as "**":
// the buffer is not parsed yet, so the frame's own end is not known here.
std::string HexWithoutPasswords(const uint8_t *bytes, int32_t count) {
  const int32_t secret = PasswordDataStart(bytes, count);
  if (secret < 0) {
    return ToHex(bytes, count);
  }
  return ToHex(bytes, secret) + (secret < count ? "**" : "");
}

void PortSink::Post(uint32_t code, int32_t value) const {
  if (mWindow == nullptr || mWindow->post == nullptr) {
    return;
  }
  const uint32_t lParam = (static_cast<uint32_t>(mPortId) & 0xFFFFu) |
                          (static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
  mWindow->post(mWindow->context, mMessage, code, lParam);
}

void PortSink::PostFreeToSend(int level, const char *place) const {
  const uint16_t number = freeToSendNumber.fetch_add(1);
  Tracef(level, "Free ToSend gesendet", "%s Nummer %d", place, static_cast<int16_t>(number));
  Post(KVB_EVENT_FREE_TO_SEND, number);
}

void PortSink::Trace(int level, const char *tag, const char *text) const {
  if (mTraceLog) {
    mTraceLog->Write(level, tag, text);
  }
}

void PortSink::Tracef(int level, const char *tag, const char *format, ...) const {
  if (!mTraceLog || !mTraceLog->Enabled(level)) {
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string text = FormatTraceText(format, args);
  va_end(args);
  mTraceLog->Write(level, tag, text.c_str());
}

// Hex text only when the line will be written: the receive loop must not allocate for nothing.
void PortSink::TraceHex(int level, const char *tag, const uint8_t *bytes, int32_t count) const {
  if (mTraceLog && mTraceLog->Enabled(level)) {
    mTraceLog->Write(level, tag, ToHex(bytes, count).c_str());
  }
}

void PortSink::TraceReceived(int level, const char *tag, const uint8_t *bytes, int32_t count) const {
  if (mTraceLog && mTraceLog->Enabled(level)) {
    mTraceLog->Write(level, tag, HexWithoutPasswords(bytes, count).c_str());
  }
}

void PortSink::TraceFrameBytes(int level, const char *tag, const FrameRecord &frame,
                               int32_t rawLength) const {
  if (IsPasswordFrame(frame)) {
    Tracef(level, tag, kHiddenBytes, rawLength);
  } else {
    TraceHex(level, tag, frame.raw, rawLength);
  }
}

} // namespace kvb
