#include "bus/src/receive_buffer.h"

#include <cstring>

namespace kvb {

bool ReceiveBuffer::Append(const uint8_t *bytes, int32_t n, int64_t nowMs) {
  lastByteTime.Set(nowMs);
  if (count == 0) {
    firstByteTime.Set(nowMs);
  }
  if (count + n >= kSize) {
    count = 0;
    return false;
  }
  std::memcpy(data + count, bytes, static_cast<size_t>(n));
  count += n;
  return true;
}

void ReceiveBuffer::DropFront(int32_t n) {
  if (n >= count) {
    count = 0;
    return;
  }
  std::memmove(data, data + n, static_cast<size_t>(count - n));
  count -= n;
}

} // namespace kvb
