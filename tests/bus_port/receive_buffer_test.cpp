// The receive buffer: the bytes it keeps, and the times the bus's limits count from.
#include <gtest/gtest.h>

#include <vector>

#include "bus/src/receive_buffer.h"

namespace kvb {
namespace {

// A copy of only the held bytes, data[0] to data[count - 1].
std::vector<uint8_t> Held(const ReceiveBuffer &buffer) {
  return {buffer.data, buffer.data + buffer.count};
}

TEST(ReceiveBuffer, BytesAddUpAndTheFirstByteTimeIsTheFrontFrames) {
  ReceiveBuffer buffer;
  const uint8_t first[] = {0x10, 0x00};
  const uint8_t rest[] = {0x30, 0x30, 0x04};
  // Stamps are in microseconds: 100 000 µs reads as 100 ms, while lastByteUs keeps the full 102
  // 400.
  ASSERT_TRUE(buffer.Append(first, 2, 100'000));
  ASSERT_TRUE(buffer.Append(rest, 3, 102'400));
  EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x10, 0x00, 0x30, 0x30, 0x04}));
  EXPECT_EQ(buffer.firstByteTime.Ms(), 100);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 102);
  EXPECT_EQ(buffer.lastByteUs, 102'400) << "the pause rule's stamp keeps the microseconds";
  buffer.DropFront(2);
  EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x30, 0x30, 0x04}));
  // Dropping more bytes than are held (9 against 3) just empties the buffer.
  buffer.DropFront(9);
  EXPECT_EQ(buffer.count, 0);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 102) << "the line's last byte is still when it came";
  ASSERT_TRUE(buffer.Append(first, 1, 110'000));
  EXPECT_EQ(buffer.firstByteTime.Ms(), 110) << "a new frame begins with the next byte";
}

TEST(ReceiveBuffer, BytesThatDoNotFitEmptyItAndAreReported) {
  ReceiveBuffer buffer;
  std::vector<uint8_t> block(ReceiveBuffer::kSize - 1, 0x55);
  // The expected false shows that a buffer holding kSize - 1 bytes takes no more. The held bytes
  // are then discarded, yet the stamp of the refused byte is kept.
  ASSERT_TRUE(buffer.Append(block.data(), static_cast<int32_t>(block.size()), 100'000));
  const uint8_t one = 0x66;
  EXPECT_FALSE(buffer.Append(&one, 1, 105'000));
  EXPECT_EQ(buffer.count, 0);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 105) << "the bytes came even though they were dropped";
}

// Each byte keeps the arrival of the read that brought it, placed at the line's pace between the
// read's first and last stamp; the front frame's first byte is the hand-over window's start.
TEST(ReceiveBuffer, EveryHeldByteKnowsWhenItCame) {
  ReceiveBuffer buffer;
  const uint8_t token[] = {0x10, 0x00, 0x30, 0x30, 0x04};
  // 10 bits at 19200 baud: 10 / 19200 s = 520 833 ns per byte.
  const int64_t byteNs = 520'833; // 19200 baud, 10 bits
  ASSERT_TRUE(buffer.Append(token, 2, Arrival(100'000, 101'000), byteNs));
  ASSERT_TRUE(buffer.Append(token + 2, 3, Arrival(104'000, 104'000), byteNs));
  EXPECT_EQ(buffer.ArrivalOf(0), 100'000);
  // 100 000 µs plus 520.833 µs, kept in whole microseconds: 100 520.
  EXPECT_EQ(buffer.ArrivalOf(1), 100'520) << "a byte's time after the first";
  EXPECT_EQ(buffer.ArrivalOf(2), 104'000);
  // The third byte would be 104 000 + 1 041, but it is capped at the read's last stamp of 104 000.
  EXPECT_EQ(buffer.ArrivalOf(4), 104'000) << "never later than the read's last stamp";
  ASSERT_TRUE(buffer.Append(token, 5, Arrival(110'000, 113'000), byteNs));
  // Index 9 is the fifth byte of the third read: 4 × 520 833 ns = 2 083 µs after 110 000, still
  // below the last stamp of 113 000.
  EXPECT_EQ(buffer.ArrivalOf(9), 112'083) << "four bytes' time after the read's first";
  buffer.DropFront(3);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 104) << "the new front byte came with the second read";
  EXPECT_EQ(buffer.ArrivalOf(0), 104'000) << "its read brought it with the rest at once";
  buffer.DropFront(2);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 110);
  EXPECT_EQ(buffer.ArrivalOf(4), 112'083);
  buffer.DropFront(2);
  // Seven bytes have been dropped, so the front is the third read's third byte: 110 000 + 2 ×
  // 520.833 = 111 041 µs, which is 111 ms.
  EXPECT_EQ(buffer.firstByteTime.Ms(), 111) << "the third read's third byte";
  EXPECT_EQ(buffer.ArrivalOf(0), 111'041);
}

// A byte behind others in its read waited in the driver: only a read's first byte knows its arrival.
TEST(ReceiveBuffer, OnlyAReadsFirstByteBeganIt) {
  ReceiveBuffer buffer;
  const uint8_t bytes[] = {0x06, 0x10, 0x00, 0x30, 0x30, 0x04};
  ASSERT_TRUE(buffer.Append(bytes, 1, 100'000));
  ASSERT_TRUE(buffer.Append(bytes + 1, 5, 110'000));
  // Byte 0 is the first read's only byte and byte 1 starts the second read; byte 2 came after it
  // in the same read.
  EXPECT_TRUE(buffer.BeganRead(0));
  EXPECT_TRUE(buffer.BeganRead(1));
  EXPECT_FALSE(buffer.BeganRead(2));
  buffer.DropFront(1);
  EXPECT_TRUE(buffer.BeganRead(0)) << "the second read's first byte is now in front";
  ASSERT_TRUE(buffer.Append(bytes, 6, 120'000));
  buffer.DropFront(5);
  EXPECT_TRUE(buffer.BeganRead(0));
  buffer.DropFront(1);
  EXPECT_FALSE(buffer.BeganRead(0)) << "the third read's second byte";
}

// How many bytes the wait found when it woke belongs to its read's first byte only.
TEST(ReceiveBuffer, TheWaitsFindingStaysWithItsReadsFirstByte) {
  ReceiveBuffer buffer;
  const uint8_t bytes[] = {0x06, 0x10, 0x00, 0x30, 0x30, 0x04};
  // The third Arrival argument is how many bytes the wait found when it woke: 3 for the first
  // read, 1 for the second.
  ASSERT_TRUE(buffer.Append(bytes, 1, Arrival(100'000, 100'000, 3)));
  ASSERT_TRUE(buffer.Append(bytes + 1, 5, Arrival(110'000, 110'000, 1)));
  EXPECT_EQ(buffer.WaitingAtWake(0), 3);
  EXPECT_EQ(buffer.WaitingAtWake(1), 1);
  // The second read's other bytes report 0; only its first byte keeps the count.
  EXPECT_EQ(buffer.WaitingAtWake(2), 0);
  buffer.DropFront(1);
  EXPECT_EQ(buffer.WaitingAtWake(0), 1);
  buffer.DropFront(1);
  EXPECT_EQ(buffer.WaitingAtWake(0), 0) << "the read's second byte";
}

TEST(ReceiveBuffer, ManySmallReadsKeepTheFrontsArrival) {
  ReceiveBuffer buffer;
  const uint8_t byte = 0x55;
  for (int i = 0; i < 40; ++i) {
    // Forty single-byte reads, 1 ms apart, given one stamp each.
    ASSERT_TRUE(buffer.Append(&byte, 1, Arrival(100'000 + i * 1000)));
  }
  EXPECT_EQ(buffer.ArrivalOf(0), 100'000);
  // The first and the last byte keep their exact stamps, even if the reads between them are
  // merged.
  EXPECT_EQ(buffer.ArrivalOf(39), 139'000);
  EXPECT_LE(buffer.ArrivalOf(20), 120'000) << "merged reads never place a byte later than it came";
  buffer.DropFront(39);
  // After 39 bytes are dropped, the front is the last byte, which came at 139 000 µs, that is 139
  // ms.
  EXPECT_EQ(buffer.firstByteTime.Ms(), 139);
}

} // namespace
} // namespace kvb
