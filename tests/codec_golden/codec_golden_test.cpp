// The bus library and the simulator frame the bus with codecs of their own, so that a fault in one is
// not hidden by the same fault in the other. Each must read the bus's reference bytes as the bus rules
// say, and each must read what the other writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "bus/src/frame_record.h"
#include "sim/wire/frame_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a codec makes of the bytes at the front of a buffer, in terms both codecs share.
struct Reading {
  size_t consumed = 0; // 0: nothing recognised
  // Set when the front bytes begin no frame the codec knows; then consumed stays 0.
  bool unknownStart = false;
  // False when a frame was recognised and consumed but one of its checks failed, such as length,
  // checksum, stop byte or repeated start byte.
  bool intact = false;
  // The frame kind as an int both codecs share: the cases use 1 for short frames and the token, 2
  // for long frames, 3 for an acknowledge, 4 for PD, 6 for DESA and 8 for DESB requests.
  int kind = 0;
  uint8_t cmd = 0;
  uint8_t addr = 0;
  Bytes data;
  // The defaulted comparison covers every field, the data bytes included, so one EXPECT_EQ checks
  // a whole reading.
  bool operator==(const Reading &) const = default;
};

// Lets gtest print a Reading on mismatch. Bytes are cast to int so they show as numbers, not
// characters.
std::ostream &operator<<(std::ostream &out, const Reading &r) {
  out << "{consumed " << r.consumed << ", unknownStart " << r.unknownStart << ", intact " << r.intact
      << ", kind " << r.kind << ", cmd " << int(r.cmd) << ", addr " << int(r.addr) << ", data";
  for (const uint8_t b : r.data) {
    out << ' ' << int(b);
  }
  return out << "}";
}

Reading LibraryReads(const Bytes &bytes) {
  kvb::FrameRecord record;
  const int32_t consumed = record.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), kvb::kPositionNone);
  Reading reading;
  // A zero raw length means the library recognised nothing. Only errType is carried over, as
  // unknownStart, and the other fields keep their defaults so the result compares equal to
  // kWaiting or kUnknownStart.
  if (record.rawLength == 0) {
    reading.unknownStart = record.errType;
    return reading;
  }
  reading.consumed = static_cast<size_t>(consumed);
  reading.intact = !record.HasError();
  reading.kind = kvb::ToInt(record.kind);
  reading.cmd = record.cmd;
  reading.addr = record.addr;
  reading.data.assign(record.data, record.data + record.dataLength);
  return reading;
}

Reading SimulatorReads(const Bytes &bytes) {
  const sim::ParsedFrame parsed = sim::ParseFront(bytes);
  // Nothing consumed: every other field is forced to its default so leftover parser state cannot
  // make the two codecs differ.
  if (parsed.consumed == 0) {
    return Reading{0, parsed.unknownStart, false, 0, 0, 0, {}}; // the frame means nothing then
  }
  return Reading{parsed.consumed,  parsed.unknownStart, parsed.intact,    parsed.frame.kind,
                 parsed.frame.cmd, parsed.frame.addr,   parsed.frame.data};
}

// A recognised frame, so unknownStart is always false here.
Reading Recognised(size_t consumed, bool intact, int kind, uint8_t cmd, uint8_t addr, Bytes data = {}) {
  return Reading{consumed, false, intact, kind, cmd, addr, std::move(data)};
}

// All defaults: nothing consumed and no unknown start, which is what both codecs give for bytes
// that are too few, or not yet decidable, to make a frame.
const Reading kWaiting{};
const Reading kUnknownStart{0, true, false, 0, 0, 0, {}};

// A long frame with data, plain, as the bus rules lay it out.
Bytes LongFrame(uint8_t cmd, uint8_t addr, const Bytes &data) {
  // The length byte counts cmd and addr as well as the data. For data {0x27, 0x09} it is 4 and the
  // frame is 10 bytes: 02 04 04 02 14 01 27 09 45 04.
  const auto length = static_cast<uint8_t>(data.size() + 2);
  Bytes frame(data.size() + 8);
  frame[0] = frame[3] = 0x02;
  frame[1] = frame[2] = length;
  frame[4] = cmd;
  frame[5] = addr;
  // The checksum is cmd, addr and data summed modulo 256; 0x14 + 0x01 + 0x27 + 0x09 gives 0x45.
  uint8_t sum = static_cast<uint8_t>(cmd + addr);
  for (size_t i = 0; i < data.size(); ++i) {
    frame[6 + i] = data[i];
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  frame[data.size() + 6] = sum;
  frame[data.size() + 7] = 0x04;
  return frame;
}

// Bytes 0, 1, 2, …, so a misplaced or dropped data byte shows up in the comparison.
Bytes Counting(size_t n) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) {
    data[i] = static_cast<uint8_t>(i);
  }
  return data;
}

TEST(CodecGolden, BothCodecsReadTheReferenceBytesAlike) {
  struct Case {
    const char *what;
    Bytes bytes;
    Reading expected;
  };
  // Mismatched length bytes or a wrong repeated start byte still consume the whole frame but mark
  // it not intact. A single byte that starts no frame reads as an unknown start, while a wrong
  // second byte after a request byte reads as waiting.
  const Case cases[] = {
      {"the token", {0x10, 0x00, 0x30, 0x30, 0x04}, Recognised(5, true, 1, 0x00, 0x30)},
      {"the escaped token", {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04}, Recognised(7, true, 1, 0x00, 0x30)},
      {"a short frame", {0x10, 0x14, 0x01, 0x15, 0x04}, Recognised(5, true, 1, 0x14, 0x01)},
      {"a long frame",
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
       Recognised(10, true, 2, 0x14, 0x01, {0x27, 0x09})},
      {"an escaped long frame with stuffed data",
       {0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04},
       Recognised(12, true, 2, 0x15, 0x01, {0x03, 0x30})},
      // Each codec leaves what follows an escaped frame for the next frame (not the whole run).
      {"an escaped short frame with bytes behind it",
       {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04, 0x10, 0x14, 0x01},
       Recognised(7, true, 1, 0x00, 0x30)},
      {"an escape byte before a byte it does not stand for",
       {0x1E, 0xE5, 0x41, 0x26, 0x04},
       Recognised(5, true, 1, 0xE5, 0x41)},
      {"an escaped frame whose last escape pair is still to come", {0x1E, 0x00, 0xE5, 0x3E, 0xE5}, kWaiting},
      {"length bytes that differ, the first one right",
       {0x02, 0x04, 0x05, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
       Recognised(10, false, 2, 0x14, 0x01, {0x27, 0x09})},
      {"length bytes that differ, the second one right",
       {0x02, 0x05, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
       Recognised(10, false, 2, 0x14, 0x01, {0x27, 0x09})},
      {"a length byte above 250", LongFrame(0x14, 0x01, Bytes(249, 0x11)), kWaiting},
      {"248 data bytes", LongFrame(0x14, 0x01, Counting(248)),
       Recognised(256, true, 2, 0x14, 0x01, Counting(248))},
      {"a wrong checksum", {0x10, 0x14, 0x01, 0x16, 0x04}, Recognised(5, false, 1, 0x14, 0x01)},
      {"a wrong stop byte", {0x10, 0x14, 0x01, 0x15, 0x05}, Recognised(5, false, 1, 0x14, 0x01)},
      {"a long frame with a wrong checksum",
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x46, 0x04},
       Recognised(10, false, 2, 0x14, 0x01, {0x27, 0x09})},
      {"a repeated start byte that differs",
       {0x02, 0x04, 0x04, 0x03, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
       Recognised(10, false, 2, 0x14, 0x01, {0x27, 0x09})},
      {"a frame cut short", {0x10, 0x14, 0x01}, kWaiting},
      {"a long frame cut short", {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09}, kWaiting},
      {"a plain frame with another behind it",
       {0x10, 0x14, 0x01, 0x15, 0x04, 0x06},
       Recognised(5, true, 1, 0x14, 0x01)},
      {"no start byte", {0x07, 0x10}, kUnknownStart},
      {"0xA3, no position request", {0xA3}, kUnknownStart},
      {"an acknowledge", {0x06, 0x10}, Recognised(1, true, 3, 0x06, 0x00)},
      {"a PD request", {0xA0}, Recognised(1, true, 4, 0xA0, 0x00)},
      {"the last PD request", {0xAF, 0x00}, Recognised(1, true, 4, 0xAF, 0x00)},
      {"a DESA request", {0x03, 0x30, 0x55}, Recognised(2, true, 6, 0x03, 0x30)},
      {"a DESA request with a wrong second byte", {0x03, 0x31}, kWaiting},
      {"a DESB request", {0xA2, 0xB1}, Recognised(2, true, 8, 0xA2, 0xB1)},
      {"a DESB request with a wrong second byte", {0xA2, 0xB2}, kWaiting},
  };
  // Each case is held against both codecs with the same expectation, so any disagreement between
  // them fails here too.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LibraryReads(c.bytes), c.expected);
    EXPECT_EQ(SimulatorReads(c.bytes), c.expected);
  }
}

TEST(CodecGolden, BothCodecsWriteTheReferenceFrames) {
  struct Case {
    const char *what;
    uint8_t cmd;
    uint8_t addr;
    Bytes data;
    bool escaped;
    Bytes expected;
  };
  const Case cases[] = {
      {"a short frame", 0x14, 0x01, {}, false, {0x10, 0x14, 0x01, 0x15, 0x04}},
      {"a long frame",
       0x14,
       0x01,
       {0x27, 0x09},
       false,
       {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04}},
      // The checksum is that of the plain bytes.
      {"an escaped long frame",
       0x15,
       0x01,
       {0x03, 0x30},
       true,
       {0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04}},
      {"the escaped token", 0x00, 0x30, {}, true, {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04}},
      {"the length bytes stuffed too",
       0x0C,
       0xC0,
       {0xE5},
       true,
       {0xE2, 0xE5, 0xE3, 0xE5, 0xE3, 0xE2, 0xE5, 0xEC, 0xE5, 0xCE, 0xE5, 0xE5, 0xB1, 0x04}},
      {"247 data bytes, the most a frame carries", 0x20, 0x01, Counting(247), false,
       LongFrame(0x20, 0x01, Counting(247))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kvb::FrameRecord record(c.escaped);
    // No data means a short frame; BuildLong reports by its result whether the frame fitted, so a
    // refusal stops the case.
    if (c.data.empty()) {
      record.BuildShort(c.cmd, c.addr);
    } else {
      ASSERT_TRUE(record.BuildLong(c.cmd, c.addr, c.data.data(), static_cast<int32_t>(c.data.size())));
    }
    EXPECT_EQ(Bytes(record.raw, record.raw + record.rawLength), c.expected);
    // Kind 1 is a short frame and 2 a long one, matching the kinds the reading cases expect.
    const sim::SimFrame frame{c.data.empty() ? 1 : 2, c.cmd, c.addr, c.data};
    EXPECT_EQ(sim::EncodeFrame(frame, c.escaped), c.expected);
  }
  // An acknowledge encodes as its one command byte; the address given does not appear in the
  // output.
  EXPECT_EQ(sim::EncodeFrame(sim::SimFrame{3, 0x06, 0x01, {}}, false), Bytes{0x06});
}

// Random frames, weighted towards the bytes that stuffing and framing treat specially.
class RandomFrames {
public:
  sim::SimFrame Next() {
    // One draw decides whether the frame is short: 251 of the 1001 possible values are multiples
    // of 4, about a quarter. A second draw picks 1 to kMaxSentData data bytes.
    const size_t length = mLength(mRandom) % 4 == 0 ? 0 : 1 + mLength(mRandom) % sim::kMaxSentData;
    sim::SimFrame frame{length == 0 ? 1 : 2, Byte(), Byte(), Bytes(length)};
    for (auto &b : frame.data) {
      b = Byte();
    }
    return frame;
  }

private:
  uint8_t Byte() {
    static constexpr uint8_t kSpecial[] = {0x02, 0x03, 0x04, 0x06, 0x0C, 0x10, 0x1E, 0x30, 0xC0, 0xE2, 0xE5};
    // Picks below 64, a quarter of them, map onto the special byte table by pick modulo its size.
    // Other picks are the byte itself, so values below 64 that are not in the table never appear.
    const int pick = mByte(mRandom);
    return pick < 64 ? kSpecial[pick % std::size(kSpecial)] : static_cast<uint8_t>(pick);
  }
  // A fixed seed, so every run checks the same frames.
  std::mt19937 mRandom{35};
  std::uniform_int_distribution<int> mByte{0, 255};
  std::uniform_int_distribution<size_t> mLength{0, 1000};
};

TEST(CodecGolden, EachCodecReadsWhatTheOtherWrites) {
  RandomFrames frames;
  int libraryRefused = 0;
  for (int i = 0; i < 2000; ++i) {
    const bool escaped = i % 2 == 1;
    const sim::SimFrame frame = frames.Next();
    SCOPED_TRACE(testing::Message() << "frame " << i << (escaped ? " escaped" : " plain") << " of "
                                    << frame.data.size() << " data bytes");
    // consumed is left at 0 because each direction checks it against the wire length first and
    // then zeroes it before the full comparison.
    const Reading expected = Recognised(0, true, frame.kind, frame.cmd, frame.addr, frame.data);

    // The simulator writes, the library reads; a frame behind it stays.
    Bytes wire = sim::EncodeFrame(frame, escaped);
    const size_t frameLength = wire.size();
    wire.push_back(0x06);
    // The 0x06 appended after the frame must stay unread, so consumed must equal the frame's own
    // length.
    Reading read = LibraryReads(wire);
    EXPECT_EQ(read.consumed, frameLength);
    read.consumed = 0;
    EXPECT_EQ(read, expected);

    // The library writes, the simulator reads.
    kvb::FrameRecord record(escaped);
    if (!record.BuildLong(frame.cmd, frame.addr, frame.data.data(),
                          static_cast<int32_t>(frame.data.size()))) {
      ++libraryRefused; // a stuffed form longer than the library's buffer
      continue;
    }
    wire.assign(record.raw, record.raw + record.rawLength);
    // Both writers must also produce the same bytes, not merely bytes the other can read.
    EXPECT_EQ(wire, sim::EncodeFrame(frame, escaped));
    wire.push_back(0x06);
    read = SimulatorReads(wire);
    EXPECT_EQ(read.consumed, static_cast<size_t>(record.rawLength));
    read.consumed = 0;
    EXPECT_EQ(read, expected);
  }
  // Refusals are counted over all 2000 frames and must stay under 500, a quarter of them.
  EXPECT_LT(libraryRefused, 500);
}

// The simulator's injected checksum fault is one the library sees, and only that one.
TEST(CodecGolden, ABadChecksumFromTheSimulatorIsOneForTheLibrary) {
  const sim::SimFrame frames[] = {
      {1, 0x00, 0x30, {}}, {2, 0x14, 0x01, {0x27, 0x09}}, {2, 0x15, 0x01, {0x03, 0x30}}};
  for (const auto &frame : frames) {
    for (const bool escaped : {false, true}) {
      // The third argument asks the simulator for a frame with a faulty checksum.
      const Bytes wire = sim::EncodeFrame(frame, escaped, true);
      kvb::FrameRecord record;
      // The library still consumes the whole frame; only the checksum flag is set, as the next two
      // checks require.
      ASSERT_EQ(record.Parse(wire.data(), static_cast<int32_t>(wire.size()), kvb::kPositionNone),
                static_cast<int32_t>(wire.size()));
      EXPECT_TRUE(record.errChecksum);
      EXPECT_FALSE(record.errStop || record.errLength || record.errStart || record.errType);
      EXPECT_FALSE(sim::ParseFront(wire).intact);
    }
  }
}

} // namespace
