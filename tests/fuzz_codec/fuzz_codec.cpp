// Feeds arbitrary received bytes to the frame parser the way the receive loop does: parse, drop what
// was consumed, go on. Any read or write outside the buffers, or a consumed count that does not fit
// the bytes given, is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bus/src/frame_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const int32_t positionState = data[0] % 5; // 4 is out of range on purpose
  const uint8_t *bytes = data + 1;
  int32_t count = static_cast<int32_t>(size - 1 > 511 ? 511 : size - 1);
  kvb::FrameRecord record;
  while (count > 0) {
    const int32_t consumed = record.Parse(bytes, count, positionState);
    if (consumed < 0 || consumed > count || record.rawLength < 0 || record.rawLength > kvb::kRawSize ||
        record.dataLength > kvb::kMaxReceivedData) {
      std::abort();
    }
    if (record.rawLength != 0 && consumed == 0) {
      std::abort(); // a recognised frame always consumes its bytes
    }
    if (record.rawLength != 0 && !record.HasError() && record.kind == kvb::FrameKind::Long) {
      // An error-free long frame rebuilds to the same plain bytes.
      kvb::FrameRecord rebuilt;
      const bool built = rebuilt.BuildLong(record.cmd, record.addr, record.data, record.dataLength);
      if (built != (rebuilt.rawLength != 0)) {
        std::abort(); // a refusal is the result and an empty record at once
      }
      if (record.dataLength >= 1 && record.dataLength <= kvb::kMaxSendData &&
          record.raw[0] == kvb::kLongStart &&
          (rebuilt.rawLength != record.rawLength ||
           std::memcmp(rebuilt.raw, record.raw, static_cast<size_t>(record.rawLength)) != 0)) {
        std::abort();
      }
    }
    if (consumed == 0) {
      // The receive loop keeps unrecognised bytes; the fuzzer drops one to see the rest.
      ++bytes;
      --count;
    } else {
      bytes += consumed;
      count -= consumed;
    }
  }
  uint8_t out[256];
  int32_t n = static_cast<int32_t>(size);
  kvb::unstuffBytes(data, out, &n);
  if (n < 0 || n > 255) {
    std::abort();
  }
  return 0;
}
