/*
 * Tests FrameRecord against fixed byte vectors: parsing of framed telegrams, requests and position
 * telegrams, unstuffing, building with its length limits, copying out, clearing and kind names. A
 * table gives for each input the bytes consumed, the unstuffed raw length, kind, command, address,
 * data, error letters and escaped flag, and one parameterised test checks each row. A seeded round
 * trip then builds thousands of random frames, plain and escaped, and parses each back with a
 * token behind it, to prove that consumption stops at the frame's end.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bus/src/frame_record.h"

namespace kvb {
namespace {

using Bytes = std::vector<uint8_t>;

// Error flags as letters, so a table row reads like the record: T type, L length, C checksum,
// S stop, R repeated start.
std::string Flags(const FrameRecord &r) {
  // The letters come in a fixed order, so an expected string such as "L" or "" compares directly.
  std::string f;
  f += r.errType ? "T" : "";
  f += r.errLength ? "L" : "";
  f += r.errChecksum ? "C" : "";
  f += r.errStop ? "S" : "";
  f += r.errStart ? "R" : "";
  return f;
}

// Copies only the filled part of the record, up to rawLength or dataLength.
Bytes RawOf(const FrameRecord &r) {
  return Bytes(r.raw, r.raw + r.rawLength);
}
Bytes DataOf(const FrameRecord &r) {
  return Bytes(r.data, r.data + r.dataLength);
}

// Builds a plain long frame without FrameRecord: both length bytes are the data count plus 2, and
// the checksum is the byte sum of command, address and data. Command 0x14, address 0x01 and data
// 27 09 give checksum 0x45.
Bytes LongFrame(uint8_t cmd, uint8_t addr, const Bytes &data) {
  const auto L = static_cast<uint8_t>(data.size() + 2);
  Bytes f{0x02, L, L, 0x02, cmd, addr};
  uint8_t sum = static_cast<uint8_t>(cmd + addr);
  for (uint8_t d : data) {
    f.push_back(d);
    sum = static_cast<uint8_t>(sum + d);
  }
  f.push_back(sum);
  f.push_back(0x04);
  return f;
}

Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// consumed counts the input bytes taken, rawLength the recognised frame's unstuffed bytes, so an
// escaped frame consumes more than rawLength: TokenEscaped takes 7 wire bytes for a 5-byte token.
// positionState selects how bytes are read: 0 framed telegrams and requests; 1, 2 and 3 the
// position telegrams of kinds 5, 7 and 9; 4 nothing.
struct ParseCase {
  const char *name;
  Bytes bytes;
  int32_t positionState;
  int32_t consumed;
  int32_t rawLength; // 0: not recognised
  // The expected ToInt of the kind, checked even when nothing was recognised.
  int32_t kind;
  uint8_t cmd;
  uint8_t addr;
  Bytes data;
  std::string flags;
  bool escaped;
};

// 248 data bytes give a 256-byte frame, used by the Long248DataBytes row.
const Bytes k248 = [] {
  Bytes d(248);
  for (size_t i = 0; i < d.size(); ++i) {
    d[i] = static_cast<uint8_t>(i * 7);
  }
  return d;
}();

// Long sums 14+01+27+09 to checksum 45; ShortBadChecksum carries 16 where 14+01 gives 15, hence C.
// EscapedLongStuffed sends data 03 30 as E5 E3 and E5 3E, so 12 wire bytes stand for a 10-byte raw
// frame whose checksum 49 is over the plain bytes. When the two lengths differ, the one whose stop
// byte stands in place counts, with L set. Incomplete rows consume nothing, some with the flag the
// missing byte would set; rows with trailing bytes prove those stay for the next call.
const ParseCase kParseCases[] = {
    {"Token", {0x10, 0x00, 0x30, 0x30, 0x04}, 0, 5, 5, 1, 0x00, 0x30, {}, "", false},
    {"TokenEscaped", {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04}, 0, 7, 5, 1, 0x00, 0x30, {}, "", true},
    {"TokenThenNextFrameStays", {0x10, 0x00, 0x30, 0x30, 0x04, 0x10}, 0, 5, 5, 1, 0x00, 0x30, {}, "", false},
    {"ShortBadChecksum", {0x10, 0x14, 0x01, 0x16, 0x04}, 0, 5, 5, 1, 0x14, 0x01, {}, "C", false},
    {"ShortBadStop", {0x10, 0x14, 0x01, 0x15, 0x05}, 0, 5, 5, 1, 0x14, 0x01, {}, "S", false},
    {"ShortIncomplete", {0x10, 0x14, 0x01}, 0, 0, 0, 0, 0, 0, {}, "S", false},
    {"Long",
     {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
     0,
     10,
     10,
     2,
     0x14,
     0x01,
     {0x27, 0x09},
     "",
     false},
    {"LongIncompleteNoFlag",
     {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45},
     0,
     0,
     0,
     2,
     0,
     0,
     {},
     "",
     false},
    {"LongTooFewForHeader", {0x02, 0x04, 0x04, 0x02}, 0, 0, 0, 0, 0, 0, {}, "S", false},
    {"LongFirstLengthFits",
     {0x02, 0x04, 0x05, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
     0,
     10,
     10,
     2,
     0x14,
     0x01,
     {0x27, 0x09},
     "L",
     false},
    {"LongSecondLengthFits",
     {0x02, 0x05, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
     0,
     10,
     10,
     2,
     0x14,
     0x01,
     {0x27, 0x09},
     "L",
     false},
    {"LongNeitherLengthFits",
     {0x02, 0x04, 0x05, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x05},
     0,
     0,
     0,
     2,
     0,
     0,
     {},
     "L",
     false},
    {"LongAbove250", Concat({0x02, 0xFB, 0xFB, 0x02}, Bytes(300, 0x11)), 0, 0, 0, 2, 0, 0, {}, "L", false},
    {"LongLengthBelowTwo",
     {0x02, 0x01, 0x01, 0x02, 0x14, 0x14, 0x04, 0x10},
     0,
     7,
     7,
     2,
     0x14,
     0x14,
     {},
     "L",
     false},
    {"LongLengthZero",
     {0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x10, 0x10},
     0,
     6,
     6,
     2,
     0x00,
     0x04,
     {},
     "L",
     false},
    {"LongRepeatedStartDiffers",
     {0x02, 0x04, 0x04, 0x03, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04},
     0,
     10,
     10,
     2,
     0x14,
     0x01,
     {0x27, 0x09},
     "R",
     false},
    {"Long248DataBytes", LongFrame(0x14, 0x01, k248), 0, 256, 256, 2, 0x14, 0x01, k248, "", false},
    {"EscapedLongStuffed",
     {0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04},
     0,
     12,
     10,
     2,
     0x15,
     0x01,
     {0x03, 0x30},
     "",
     true},
    {"EscapedLongThenTrailingBytesStay",
     {0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04, 0x06, 0x10, 0x00},
     0,
     12,
     10,
     2,
     0x15,
     0x01,
     {0x03, 0x30},
     "",
     true},
    {"EscapedShortThenTrailingBytesStay",
     {0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04, 0x10, 0x14, 0x01},
     0,
     7,
     5,
     1,
     0x00,
     0x30,
     {},
     "",
     true},
    {"EscapedShortIncomplete", {0x1E, 0x00, 0xE5, 0x3E, 0xE5}, 0, 0, 0, 0, 0, 0, {}, "S", false},
    {"EscapedShortBadChecksumNotEscaped",
     {0x1E, 0x00, 0xE5, 0x3E, 0x31, 0x04},
     0,
     6,
     5,
     1,
     0x00,
     0x30,
     {},
     "C",
     false},
    {"Ack", {0x06, 0x10}, 0, 1, 1, 3, 0x06, 0x00, {}, "", false},
    {"PdRequestA0", {0xA0}, 0, 1, 1, 4, 0xA0, 0x00, {}, "", false},
    {"PdRequestAF", {0xAF, 0x00}, 0, 1, 1, 4, 0xAF, 0x00, {}, "", false},
    {"A3IsNoPdRequest", {0xA3}, 0, 0, 0, 0, 0, 0, {}, "T", false},
    {"DesaRequest", {0x03, 0x30, 0x55}, 0, 2, 2, 6, 0x03, 0x30, {}, "", false},
    {"DesaRequestWrongSecond", {0x03, 0x31}, 0, 0, 0, 0, 0, 0, {}, "", false},
    {"DesaRequestAlone", {0x03}, 0, 0, 0, 0, 0, 0, {}, "", false},
    {"DesbRequest", {0xA2, 0xB1}, 0, 2, 2, 8, 0xA2, 0xB1, {}, "", false},
    {"DesbRequestWrongSecond", {0xA2, 0xB2}, 0, 0, 0, 0, 0, 0, {}, "", false},
    {"PdPosition", {0x12, 0x34, 0x56, 0x78, 0x24}, 1, 5, 5, 5, 0, 0, {0x12, 0x34, 0x56, 0x78}, "", false},
    {"PdPositionHighBitIgnored",
     {0x12, 0x34, 0x56, 0x78, 0xA4},
     1,
     5,
     5,
     5,
     0,
     0,
     {0x12, 0x34, 0x56, 0x78},
     "",
     false},
    {"PdPositionBadCheck",
     {0x12, 0x34, 0x56, 0x78, 0x25},
     1,
     5,
     5,
     5,
     0,
     0,
     {0x12, 0x34, 0x56, 0x78},
     "C",
     false},
    {"PdPositionIncomplete", {0x12, 0x34, 0x56, 0x78}, 1, 0, 0, 0, 0, 0, {}, "", false},
    {"DesaPosition", {0x55, 0x66, 0x77}, 2, 2, 2, 7, 0, 0, {0x55, 0x66}, "", false},
    {"DesbPosition", {0xA3, 0x11, 0x22}, 3, 3, 3, 9, 0, 0, {0x11, 0x22}, "", false},
    {"DesbPositionWithoutA3", {0x11, 0x22, 0x33}, 3, 0, 0, 0, 0, 0, {}, "", false},
    {"UnknownStartByte", {0x07, 0x10}, 0, 0, 0, 0, 0, 0, {}, "T", false},
    {"UnknownPositionState", {0x10, 0x00, 0x30, 0x30, 0x04}, 4, 0, 0, 0, 0, 0, {}, "", false},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// cmd, addr, data and valid are compared only for recognised rows; rows that consume nothing give
// no frame to compare.
TEST_P(ParseTable, RecognisesAndConsumes) {
  const ParseCase &c = GetParam();
  FrameRecord r;
  const int32_t consumed = r.Parse(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.positionState);
  EXPECT_EQ(consumed, c.consumed);
  EXPECT_EQ(r.rawLength, c.rawLength);
  EXPECT_EQ(Flags(r), c.flags);
  EXPECT_EQ(r.escaped, c.escaped);
  EXPECT_EQ(ToInt(r.kind), c.kind);
  if (c.rawLength != 0) {
    EXPECT_EQ(r.cmd, c.cmd);
    EXPECT_EQ(r.addr, c.addr);
    EXPECT_EQ(DataOf(r), c.data);
    EXPECT_TRUE(r.valid);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A negative count takes nothing and is flagged like a length error.
TEST(Parse, NegativeCountIsALengthErrorAndConsumesNothing) {
  const uint8_t b[] = {0x10};
  FrameRecord r;
  EXPECT_EQ(r.Parse(b, -1, 0), 0);
  EXPECT_TRUE(r.errLength);
  EXPECT_EQ(r.rawLength, 0);
}

// raw keeps the start bytes and the unstuffed data, while Parse still consumes all 12 wire bytes.
TEST(Parse, EscapedRawHoldsTheUnstuffedFrame) {
  const Bytes wire{0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04};
  FrameRecord r;
  r.Parse(wire.data(), static_cast<int32_t>(wire.size()), 0);
  EXPECT_EQ(RawOf(r), (Bytes{0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0x03, 0x30, 0x49, 0x04}));
}

// A record made as escaped stays escaped after parsing a plain token.
TEST(Parse, EscapedFlagIsNeverClearedByParse) {
  FrameRecord r(true);
  const Bytes plain{0x10, 0x00, 0x30, 0x30, 0x04};
  r.Parse(plain.data(), 5, 0);
  EXPECT_TRUE(r.escaped);
}

TEST(Parse, LongEscapedRunBeyond255BytesNeitherStallsNorOverflows) {
  // 300 bytes behind an escaped start: a complete frame at the front is found, the rest stays.
  FrameRecord built(true);
  ASSERT_TRUE(built.BuildLong(0x14, 0x01, Bytes(60, 0x30).data(), 60));
  Bytes run(built.raw, built.raw + built.rawLength);
  // Pads with lone escape bytes, which unstuffing past the frame must neither stall on nor write
  // past raw.
  run.resize(300, 0xE5);
  FrameRecord r;
  EXPECT_EQ(r.Parse(run.data(), static_cast<int32_t>(run.size()), 0), built.rawLength);
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(DataOf(r), Bytes(60, 0x30));
}

// E5 41 is no known pair and stays as two bytes, E5 3E becomes 30 and the trailing lone E5 is
// dropped. The return counts the source bytes taken (7), and count becomes the output length (5).
TEST(Unstuff, UnknownPairStaysAndLoneTrailingEscapeDisappears) {
  const Bytes in{0x1E, 0xE5, 0x41, 0xE5, 0x3E, 0x04, 0xE5};
  uint8_t out[256] = {};
  int32_t count = static_cast<int32_t>(in.size());
  EXPECT_EQ(unstuffBytes(in.data(), out, &count), in.size());
  EXPECT_EQ(Bytes(out, out + count), (Bytes{0x1E, 0xE5, 0x41, 0x30, 0x04}));
}

// 0x11 needs no unstuffing, so 255 source bytes give 255 output bytes.
TEST(Unstuff, TakesAtMost255SourceBytes) {
  const Bytes in(400, 0x11);
  uint8_t out[256] = {};
  int32_t count = static_cast<int32_t>(in.size());
  EXPECT_EQ(unstuffBytes(in.data(), out, &count), 255);
  EXPECT_EQ(count, 255);
}

// A short checksum is command plus address, 14+01 = 15. The escaped token stuffs address 30 and
// checksum 30 each into E5 3E, so 5 bytes grow to 7. A long frame without data comes out as a
// 5-byte short frame.
TEST(Build, GoldenFrames) {
  FrameRecord shortFrame;
  shortFrame.BuildShort(0x14, 0x01);
  EXPECT_EQ(RawOf(shortFrame), (Bytes{0x10, 0x14, 0x01, 0x15, 0x04}));
  EXPECT_EQ(shortFrame.kind, FrameKind::Short);

  FrameRecord longFrame;
  EXPECT_TRUE(longFrame.BuildLong(0x14, 0x01, Bytes{0x27, 0x09}.data(), 2));
  EXPECT_EQ(RawOf(longFrame), (Bytes{0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04}));

  FrameRecord escapedLong(true);
  EXPECT_TRUE(escapedLong.BuildLong(0x15, 0x01, Bytes{0x03, 0x30}.data(), 2));
  EXPECT_EQ(RawOf(escapedLong),
            (Bytes{0xE2, 0x04, 0x04, 0xE2, 0x15, 0x01, 0xE5, 0xE3, 0xE5, 0x3E, 0x49, 0x04}));

  FrameRecord escapedToken(true);
  escapedToken.BuildShort(0x00, 0x30);
  EXPECT_EQ(RawOf(escapedToken), (Bytes{0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04}));

  FrameRecord zeroLength;
  EXPECT_TRUE(zeroLength.BuildLong(0x14, 0x01, nullptr, 0));
  EXPECT_EQ(zeroLength.rawLength, 5);
  EXPECT_EQ(zeroLength.kind, FrameKind::Short);
}

// 247 data bytes make length bytes of 249 (data + 2) and a 255-byte frame (data + 8) with the stop
// byte at index 254; 248 is refused and leaves the record empty and invalid.
TEST(Build, LengthLimits) {
  FrameRecord largest;
  EXPECT_TRUE(largest.BuildLong(0x20, 0x01, Bytes(247, 0x11).data(), 247));
  EXPECT_EQ(largest.rawLength, 255);
  EXPECT_EQ(largest.raw[1], 249);
  EXPECT_EQ(largest.raw[2], 249);
  EXPECT_EQ(largest.raw[254], 0x04);

  FrameRecord tooLong;
  EXPECT_FALSE(tooLong.BuildLong(0x20, 0x01, Bytes(248, 0x11).data(), 248));
  EXPECT_EQ(tooLong.rawLength, 0);
  EXPECT_FALSE(tooLong.valid);
}

TEST(Build, EscapedFrameThatWouldNotFitIsRefused) {
  // 200 bytes of 0x30 stuff to 400 bytes: more than raw holds.
  FrameRecord r(true);
  EXPECT_FALSE(r.BuildLong(0x20, 0x01, Bytes(200, 0x30).data(), 200));
  EXPECT_EQ(r.rawLength, 0);
  EXPECT_FALSE(r.valid);
  // The largest that fits: 120 stuffed data bytes + 8 framing bytes, checksum and lengths plain.
  FrameRecord fits(true);
  // With 0x30 each data byte doubles to E5 3E, while the length bytes 0x7A, the checksum 0xA1 and
  // the command and address stay single bytes.
  EXPECT_TRUE(fits.BuildLong(0x20, 0x01, Bytes(120, 0x30).data(), 120));
  EXPECT_LE(fits.rawLength, kRawSize);
}

// A destination shorter than the copy gets -1 and no bytes; CopyRaw gives 11, the 3 data bytes
// plus 8 framing bytes.
TEST(CopyOut, RefusesASmallDestinationAndCopiesNothing) {
  FrameRecord r;
  ASSERT_TRUE(r.BuildLong(0x14, 0x01, Bytes{1, 2, 3}.data(), 3));
  uint8_t small[2] = {0xAA, 0xAA};
  EXPECT_EQ(r.CopyData(small, sizeof small), -1);
  EXPECT_EQ(small[0], 0xAA);
  EXPECT_EQ(r.CopyRaw(small, sizeof small), -1);
  uint8_t big[16] = {};
  EXPECT_EQ(r.CopyData(big, 3), 3);
  EXPECT_EQ(Bytes(big, big + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(r.CopyRaw(big, sizeof big), 11);
}

TEST(Clear, FreesTheSlotButKeepsTheFrameBytes) {
  FrameRecord r;
  ASSERT_TRUE(r.BuildLong(0x14, 0x01, Bytes{1, 2}.data(), 2));
  r.errChecksum = true;
  // Clear drops valid, the error flags and the data bytes but keeps rawLength and cmd of the last
  // frame.
  r.Clear();
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(r.data[0], 0);
  EXPECT_EQ(r.rawLength, 10);
  EXPECT_EQ(r.cmd, 0x14);
}

TEST(KindNames, AsTraced) {
  EXPECT_STREQ(FrameKindName(FrameKind::Short), "Shortframe");
  EXPECT_STREQ(FrameKindName(FrameKind::Ack), "ACK");
  EXPECT_STREQ(FrameKindName(FrameKind::DesbPos), "DESB_POS");
  EXPECT_STREQ(FrameKindName(FrameKind::None), "?");
  // An out-of-range kind gets the same "?" as None.
  EXPECT_STREQ(FrameKindName(static_cast<FrameKind>(10)), "?");
}

// Property: every frame the builders make parses back to itself, plain and escaped, and consumes
// exactly its own bytes even with another frame behind it.
TEST(RoundTrip, BuiltFramesParseBackWhole) {
  // A fixed seed makes every run draw the same 3000 cases.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  // A data length of 0 is included, and it builds a short frame.
  std::uniform_int_distribution<int> length(0, kMaxSendData);
  int escapedChecked = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool escaped = (i % 2) == 1;
    Bytes data(static_cast<size_t>(length(rng)));
    for (auto &d : data) {
      // Bias towards bytes that stuffing touches.
      const int pick = byte(rng);
      // A quarter of the picks become one of six bytes that stuffing or the stop byte concerns, so
      // escaped frames grow and stop bytes turn up inside the data.
      d = pick < 64 ? Bytes{0x03, 0x0C, 0x30, 0xC0, 0xE5, 0x04}[static_cast<size_t>(pick % 6)]
                    : static_cast<uint8_t>(pick);
    }
    const auto cmd = static_cast<uint8_t>(byte(rng));
    const auto addr = static_cast<uint8_t>(byte(rng));
    FrameRecord built(escaped);
    // Only an escaped frame may be refused, when its stuffed bytes would not fit raw.
    if (!built.BuildLong(cmd, addr, data.data(), static_cast<int32_t>(data.size()))) {
      ASSERT_TRUE(escaped) << "only a stuffed form may be refused";
      continue;
    }
    escapedChecked += escaped ? 1 : 0;
    Bytes wire(built.raw, built.raw + built.rawLength);
    // A token behind the frame: the parse must stop exactly at the built frame's end.
    const Bytes next{0x10, 0x00, 0x30, 0x30, 0x04};
    wire.insert(wire.end(), next.begin(), next.end());
    FrameRecord parsed;
    const int32_t consumed = parsed.Parse(wire.data(), static_cast<int32_t>(wire.size()), 0);
    ASSERT_EQ(consumed, built.rawLength) << "case " << i;
    ASSERT_FALSE(parsed.HasError()) << "case " << i;
    ASSERT_EQ(parsed.kind, data.empty() ? FrameKind::Short : FrameKind::Long);
    ASSERT_EQ(parsed.cmd, cmd);
    ASSERT_EQ(parsed.addr, addr);
    ASSERT_EQ(DataOf(parsed), data);
    ASSERT_EQ(parsed.escaped, escaped);
    FrameRecord following;
    // The rest, parsed from the consumed offset, must be that 5-byte token.
    ASSERT_EQ(following.Parse(wire.data() + consumed, static_cast<int32_t>(wire.size()) - consumed, 0), 5);
    ASSERT_TRUE(following.IsToken());
  }
  // Most of the 1500 escaped cases must have been built, so refusals cannot empty the escaped
  // check.
  EXPECT_GT(escapedChecked, 1000);
}

} // namespace
} // namespace kvb
