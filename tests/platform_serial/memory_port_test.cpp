/*
 * Checks that a MemoryPort, attached to a SerialPort through its Backend(), looks like a device to
 * the port. The port checks settings, takes fed bytes on reads and keeps written bytes for
 * TakeWritten, and a failure set with FailNextRead reaches the caller. The MemoryPort is shared
 * and keeps its bytes across a Close and a new Open. A fixed clock shows that reads are stamped at
 * the clock's value when they return.
 */
#include "platform/serial/memory_port.h"
#include "platform/serial/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace sk::serial {
namespace {

TEST(MemoryPort, ASerialPortOnItsBackendReadsWhatWasFedAndKeepsWhatWasWritten) {
  auto memory = std::make_shared<MemoryPort>();
  SerialPort port;
  port.Open("memory:test", memory->Backend());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ApplySettings({9600, Parity::Even, true}), 0);
  EXPECT_EQ(port.AppliedSettings(), (LineSettings{9600, Parity::Even, true}));
  EXPECT_EQ(port.ApplySettings({1234, Parity::None, false}), EINVAL) << "checked as on a device";

  uint8_t buffer[4] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000).count, 0u) << "nothing fed: no wait, no bytes";
  const uint8_t fed[] = {1, 2, 3, 4, 5, 6};
  memory->Feed(fed, sizeof fed);
  // The buffer holds 4 of the 6 bytes fed, so this read takes 1 to 4 and leaves 5 and 6 waiting.
  ReadResult got = port.Read(buffer, sizeof buffer, 0);
  EXPECT_EQ(got.error, 0);
  ASSERT_EQ(got.count, 4u);
  EXPECT_EQ(buffer[3], 4);
  // The set failure is used up by one read only, and 5 and 6 are not lost with it, so the next
  // read returns those 2 bytes.
  memory->FailNextRead(EIO);
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).error, EIO);
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).count, 2u) << "the bytes stay after a failed read";
  memory->Feed(fed, sizeof fed);
  // Six more bytes are fed just before the purge, so an empty read afterwards shows the purge
  // dropped all of them.
  EXPECT_EQ(port.PurgeReceive(), 0);
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).count, 0u);

  size_t written = 0;
  EXPECT_EQ(port.Write(fed, 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(memory->TakeWritten(), (std::vector<uint8_t>{1, 2, 3}));

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).error, EBADF) << "a closed port reads nothing";
  EXPECT_EQ(port.Write(fed, 3, &written), EBADF);
  // A refused write still sets written to 0, not to the 3 of the earlier write.
  EXPECT_EQ(written, 0u);
  // Bytes fed while no port is open stay in the device; the new port reads 4 of the 6.
  memory->Feed(fed, sizeof fed);
  port.Open("memory:again", memory->Backend());
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).count, 4u) << "the device outlives a port on it";
}

// The clock's value is set by the test between reads; NowMs divides by 1000, so 500'250 us reads
// as 500 ms.
class FixedClock final : public ArrivalClock {
public:
  int64_t NowMs() const override { return us / 1000; }
  int64_t NowUs() const override { return us; }
  int64_t us = 500'250;
};

// A device that cannot see bytes come has them stamped with the port's clock as the read returns;
// the bytes waiting are those fed and not yet read.
TEST(MemoryPort, ReadsAreStampedWithThePortsClockAndWaitingBytesCounted) {
  auto memory = std::make_shared<MemoryPort>();
  FixedClock clock;
  SerialPort port;
  port.SetArrivalClock(&clock);
  port.Open("memory:test", memory->Backend());
  const uint8_t fed[] = {1, 2, 3};
  memory->Feed(fed, sizeof fed);
  EXPECT_EQ(port.BytesWaiting(), 3u);
  uint8_t buffer[2] = {};
  // Two of the three bytes fit the buffer, and both carry the clock value of this read; one byte
  // is left waiting.
  const ReadResult got = port.Read(buffer, sizeof buffer, 0);
  EXPECT_EQ(got.firstArrivalUs, 500'250) << "to the microsecond";
  EXPECT_EQ(got.lastArrivalUs, 500'250);
  EXPECT_EQ(port.BytesWaiting(), 1u);
  clock.us = 510'000;
  // The byte left behind gets the new clock value, not the one it had when it was fed.
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).firstArrivalUs, 510'000);
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 0).firstArrivalUs, kNoArrival) << "no bytes, no stamp";
}

} // namespace
} // namespace sk::serial
