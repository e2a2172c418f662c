#pragma once
// The bytes the port thread has received and not yet cut into frames, with the times the bus's
// limits count from. Port thread only.
#include <cstdint>

#include "bus/src/clock.h"

namespace kvb {

struct ReceiveBuffer {
  static constexpr int32_t kSize = 512;
  uint8_t data[kSize] = {};
  int32_t count = 0;
  // When the frame at the front began: a token's hand-over window counts from it.
  TimeStamp firstByteTime;
  // When the line last brought bytes, kept when they are dropped: the bus's pause and silence count
  // from it.
  TimeStamp lastByteTime;

  // Takes n bytes that came at nowMs. False when they do not fit: the buffer is emptied instead, and
  // the times are those of the bytes that did not fit.
  [[nodiscard]] bool Append(const uint8_t *bytes, int32_t n, int64_t nowMs);
  void DropFront(int32_t n);
  void Clear() { count = 0; }
};

} // namespace kvb
