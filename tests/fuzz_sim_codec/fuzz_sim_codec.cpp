// Feeds arbitrary received bytes to the simulator's frame parser the way its bus does (parse, drop
// what was consumed, go on), and the same bytes to the library's parser beside it. A read outside the
// bytes, a consumed count that does not fit them, or a frame that the two codecs read differently is
// a fault; so is an intact plain frame that the simulator would write otherwise than it came.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bus/src/frame_record.h"
#include "sim/wire/frame_codec.h"

namespace {

bool SameReading(const sim::ParsedFrame &parsed, const kvb::FrameRecord &record, int32_t consumed) {
  if (record.rawLength == 0) {
    return parsed.consumed == 0 && parsed.unknownStart == record.errType;
  }
  return !parsed.unknownStart && parsed.consumed == static_cast<size_t>(consumed) &&
         parsed.intact == !record.HasError() && parsed.frame.kind == kvb::ToInt(record.kind) &&
         parsed.frame.cmd == record.cmd && parsed.frame.addr == record.addr &&
         std::equal(parsed.frame.data.begin(), parsed.frame.data.end(), record.data,
                    record.data + record.dataLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, std::min<size_t>(size, 1024));
  while (!bytes.empty()) {
    const sim::ParsedFrame parsed = sim::ParseFront(bytes);
    if (parsed.consumed > bytes.size() || (parsed.unknownStart && parsed.consumed != 0)) {
      std::abort();
    }
    kvb::FrameRecord record;
    const int32_t consumed =
        record.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), kvb::kPositionNone);
    if (!SameReading(parsed, record, consumed)) {
      std::abort();
    }
    const bool plain = bytes[0] == sim::kShortStart || bytes[0] == sim::kLongStart;
    const bool writable = parsed.frame.kind == 1 || (parsed.frame.kind == 2 && !parsed.frame.data.empty() &&
                                                     parsed.frame.data.size() <= sim::kMaxSentData);
    if (parsed.intact && plain && writable) {
      const auto written = sim::EncodeFrame(parsed.frame, false);
      if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.begin() + parsed.consumed)) {
        std::abort();
      }
    }
    // The bus keeps unrecognised bytes until more come; the fuzzer drops one to see the rest.
    bytes = bytes.subspan(parsed.consumed == 0 ? 1 : parsed.consumed);
  }
  return 0;
}
