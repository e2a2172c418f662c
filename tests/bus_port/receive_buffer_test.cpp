// The receive buffer: the bytes it keeps, and the times the bus's limits count from.
#include <gtest/gtest.h>

#include <vector>

#include "bus/src/receive_buffer.h"

namespace kvb {
namespace {

std::vector<uint8_t> Held(const ReceiveBuffer &buffer) {
  return {buffer.data, buffer.data + buffer.count};
}

TEST(ReceiveBuffer, BytesAddUpAndTheFirstByteTimeIsTheFrontFrames) {
  ReceiveBuffer buffer;
  const uint8_t first[] = {0x10, 0x00};
  const uint8_t rest[] = {0x30, 0x30, 0x04};
  ASSERT_TRUE(buffer.Append(first, 2, 100));
  ASSERT_TRUE(buffer.Append(rest, 3, 102));
  EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x10, 0x00, 0x30, 0x30, 0x04}));
  EXPECT_EQ(buffer.firstByteTime.Ms(), 100);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 102);
  buffer.DropFront(2);
  EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x30, 0x30, 0x04}));
  buffer.DropFront(9);
  EXPECT_EQ(buffer.count, 0);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 102) << "the line's last byte is still when it came";
  ASSERT_TRUE(buffer.Append(first, 1, 110));
  EXPECT_EQ(buffer.firstByteTime.Ms(), 110) << "a new frame begins with the next byte";
}

TEST(ReceiveBuffer, BytesThatDoNotFitEmptyItAndAreReported) {
  ReceiveBuffer buffer;
  std::vector<uint8_t> block(ReceiveBuffer::kSize - 1, 0x55);
  ASSERT_TRUE(buffer.Append(block.data(), static_cast<int32_t>(block.size()), 100));
  const uint8_t one = 0x66;
  EXPECT_FALSE(buffer.Append(&one, 1, 105));
  EXPECT_EQ(buffer.count, 0);
  EXPECT_EQ(buffer.lastByteTime.Ms(), 105) << "the bytes came even though they were dropped";
}

// Each byte keeps the arrival of the read that brought it, placed at the line's pace between the
// read's first and last stamp; the front frame's first byte is the hand-over window's start.
TEST(ReceiveBuffer, EveryHeldByteKnowsWhenItCame) {
  ReceiveBuffer buffer;
  const uint8_t token[] = {0x10, 0x00, 0x30, 0x30, 0x04};
  const int64_t byteNs = 520'833; // 19200 baud, 10 bits
  ASSERT_TRUE(buffer.Append(token, 2, Arrival(100, 101), byteNs));
  ASSERT_TRUE(buffer.Append(token + 2, 3, Arrival(104, 104), byteNs));
  EXPECT_EQ(buffer.ArrivalOf(0), 100);
  EXPECT_EQ(buffer.ArrivalOf(1), 100) << "half a millisecond after the first";
  EXPECT_EQ(buffer.ArrivalOf(2), 104);
  EXPECT_EQ(buffer.ArrivalOf(4), 104) << "never later than the read's last stamp";
  ASSERT_TRUE(buffer.Append(token, 5, Arrival(110, 113), byteNs));
  EXPECT_EQ(buffer.ArrivalOf(9), 112) << "four bytes' time after the read's first";
  buffer.DropFront(3);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 104) << "the new front byte came with the second read";
  buffer.DropFront(2);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 110);
  EXPECT_EQ(buffer.ArrivalOf(4), 112);
  buffer.DropFront(2);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 111) << "the third read's third byte";
}

TEST(ReceiveBuffer, ManySmallReadsKeepTheFrontsArrival) {
  ReceiveBuffer buffer;
  const uint8_t byte = 0x55;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(buffer.Append(&byte, 1, Arrival(100 + i)));
  }
  EXPECT_EQ(buffer.ArrivalOf(0), 100);
  EXPECT_EQ(buffer.ArrivalOf(39), 139);
  EXPECT_LE(buffer.ArrivalOf(20), 120) << "merged reads never place a byte later than it came";
  buffer.DropFront(39);
  EXPECT_EQ(buffer.firstByteTime.Ms(), 139);
}

} // namespace
} // namespace kvb
