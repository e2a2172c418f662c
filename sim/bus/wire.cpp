/*
 * Converts between SimFrame values and wire bytes through the bus library's FrameRecord.
 * EncodeFrame builds a frame plain, can corrupt its checksum byte, then escapes and stuffs it.
 * ParseFront lets FrameRecord parse the front of a receive buffer and copies out what it found.
 */
#include "sim/bus/wire.h"

#include <algorithm>
#include <climits>

#include "bus/src/frame_record.h"

namespace sim {

std::vector<uint8_t> EncodeFrame(const SimFrame &frame, bool escaped, bool badChecksum) {
  if (frame.kind == 3) {
    return {kvb::kAckByte};
  }
  // Built plain first, so that a wrong checksum can be put in before the stuffing.
  kvb::FrameRecord record(false);
  if (frame.kind == 2 && !frame.data.empty()) {
    const auto len = static_cast<int32_t>(std::min<size_t>(frame.data.size(), kvb::kMaxSendData));
    record.BuildLong(frame.cmd, frame.addr, frame.data.data(), len);
  } else {
    record.BuildShort(frame.cmd, frame.addr);
  }
  std::vector<uint8_t> bytes(record.raw, record.raw + record.rawLength);
  if (bytes.size() < 5) {
    return bytes;
  }
  if (badChecksum) {
    // XOR with a nonzero constant always changes the byte; it comes before stuffing so the
    // stuffing covers the wrong value.
    bytes[bytes.size() - 2] ^= 0x5A;
  }
  if (!escaped) {
    return bytes;
  }
  if (bytes[0] == kvb::kShortStart) {
    bytes[0] = kvb::kShortStartEscaped;
  } else {
    // A long frame holds its start byte at 0 and 3, and both get the escaped form.
    bytes[0] = bytes[3] = kvb::kLongStartEscaped;
  }
  kvb::FrameRecord stuffed(true);
  stuffed.Stuff(bytes.data(), static_cast<int32_t>(bytes.size()));
  return {stuffed.raw, stuffed.raw + stuffed.rawLength};
}

ParsedFrame ParseFront(const uint8_t *bytes, size_t count) {
  ParsedFrame parsed;
  kvb::FrameRecord record;
  const auto consumed =
      record.Parse(bytes, static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)), kvb::kPositionNone);
  // Nothing recognised: consumed stays 0, and unknownStart tells whether the first byte starts no
  // frame.
  if (record.rawLength == 0) {
    parsed.unknownStart = record.errType;
    return parsed;
  }
  parsed.consumed = static_cast<size_t>(consumed);
  parsed.intact = !record.HasError();
  parsed.frame.kind = record.kind;
  parsed.frame.cmd = record.cmd;
  parsed.frame.addr = record.addr;
  parsed.frame.data.assign(record.data, record.data + record.dataLength);
  return parsed;
}

} // namespace sim
