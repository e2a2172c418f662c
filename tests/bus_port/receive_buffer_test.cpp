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

} // namespace
} // namespace kvb
