#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "platform/serial/pty_pair.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/termios_backend.h"

namespace sk::serial {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class SerialOnPty : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(pty.Open(), 0);
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
  }

  Bytes readFromPort(size_t count, int timeoutMs) {
    Bytes bytes(64);
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      const ReadResult r = port.Read(bytes.data(), bytes.size(), 50);
      EXPECT_EQ(r.error, 0);
      got.insert(got.end(), bytes.begin(), bytes.begin() + static_cast<long>(r.count));
    }
    return got;
  }

  PtyPair pty;
  SerialPort port;
};

class SettingsApplied : public SerialOnPty, public ::testing::WithParamInterface<LineSettings> {};

TEST_P(SettingsApplied, BaudReachesTheDeviceAndParityTheHook) {
  std::string seenPath;
  LineSettings seen{};
  SetSettingsObserver([&](const std::string &path, const LineSettings &s) {
    seenPath = path;
    seen = s;
  });
  const LineSettings wanted = GetParam();
  EXPECT_EQ(port.ApplySettings(wanted), 0) << "modem-line refusals of a pty must not count";
  SetSettingsObserver({});
  EXPECT_EQ(pty.SlaveBaud(), wanted.baud);
  EXPECT_EQ(port.AppliedSettings(), wanted);
  EXPECT_EQ(seenPath, pty.SlavePath());
  EXPECT_EQ(seen, wanted);
}

INSTANTIATE_TEST_SUITE_P(BusLineSettings, SettingsApplied,
                         ::testing::Values(LineSettings{19200, Parity::None, false},
                                           LineSettings{19200, Parity::Even, false},
                                           LineSettings{9600, Parity::Even, false},
                                           LineSettings{115200, Parity::Even, true}));

TEST_F(SerialOnPty, UnsupportedBaudIsRefusedAndKeepsTheOldSettings) {
  ASSERT_EQ(port.ApplySettings({9600, Parity::Even, false}), 0);
  EXPECT_EQ(port.ApplySettings({12345, Parity::None, false}), EINVAL);
  EXPECT_EQ(pty.SlaveBaud(), 9600);
  EXPECT_EQ(port.AppliedSettings()->baud, 9600);
}

TEST_F(SerialOnPty, SecondOpenOfTheSameDeviceIsRefused) {
  SerialPort second;
  EXPECT_EQ(second.Open(pty.SlavePath()), EBUSY);
  EXPECT_FALSE(second.IsOpen());
  port.Close();
  EXPECT_EQ(second.Open(pty.SlavePath()), 0) << "closing releases the lock";
}

TEST(SerialPortOpen, MissingDeviceGivesEnoent) {
  SerialPort port;
  EXPECT_EQ(port.Open("/dev/does-not-exist-kvb"), ENOENT);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortOpen, ARegularFileIsNoSerialDevice) {
  FILE *f = std::fopen("plain.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  SerialPort port;
  EXPECT_EQ(port.Open("plain.txt"), ENOTTY);
}

// The open checks that the descriptor is the device the path names before it locks or sets anything.
TEST(DescriptorIsDeviceOf, ComparesTheDeviceNumbers) {
  PtyPair pty;
  ASSERT_EQ(pty.Open(), 0);
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::filesystem::create_symlink(pty.SlavePath(), "link");
  std::filesystem::create_symlink("/dev/null", "elsewhere");
  EXPECT_TRUE(DescriptorIsDeviceOf(fd, pty.SlavePath()));
  EXPECT_TRUE(DescriptorIsDeviceOf(fd, "link"));
  EXPECT_FALSE(DescriptorIsDeviceOf(fd, "elsewhere")) << "the link led elsewhere by now";
  EXPECT_FALSE(DescriptorIsDeviceOf(fd, "/dev/kvb-no-such-device"));
  ::close(fd);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  EXPECT_TRUE(DescriptorIsDeviceOf(null, "/dev/null"));
  EXPECT_FALSE(DescriptorIsDeviceOf(null, "/dev/zero"));
  ::close(null);
}

TEST_F(SerialOnPty, BytesTravelBothWays) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  const Bytes toPort{0x10, 0x00, 0x30, 0x30, 0x04, 0x0A, 0x0D, 0x03};
  ASSERT_EQ(pty.Write(toPort), 0);
  EXPECT_EQ(readFromPort(toPort.size(), 2000), toPort) << "raw mode: no byte is translated";

  const Bytes fromPort{0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x27, 0x09, 0x45, 0x04, 0x0D};
  size_t written = 0;
  EXPECT_EQ(port.Write(fromPort.data(), fromPort.size(), &written), 0);
  EXPECT_EQ(written, fromPort.size());
  EXPECT_EQ(pty.ReadExactly(fromPort.size(), 2000ms), fromPort);
}

TEST_F(SerialOnPty, PurgeDropsWhatWasReceived) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  ASSERT_EQ(pty.Write({1, 2, 3}), 0);
  ASSERT_TRUE(pty.WaitSlaveReadable(2000ms));
  EXPECT_EQ(port.PurgeReceive(), 0);
  uint8_t buf[8];
  EXPECT_EQ(port.Read(buf, sizeof buf, 20).count, 0u);
}

TEST_F(SerialOnPty, ReadWithoutBytesWaitsItsTimeOut) {
  uint8_t buf[8];
  const auto start = std::chrono::steady_clock::now();
  const ReadResult r = port.Read(buf, sizeof buf, 60);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, 0u);
  EXPECT_GE(waited, 55ms) << "the wait happens in poll, for the time asked";
}

// A read that waits for a frame's remaining bytes does not return for each byte that trickles in,
// and returns as soon as the last one is there.
TEST_F(SerialOnPty, AReadWaitingForSeveralBytesEndsWithTheLastOne) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  std::thread peer([this] {
    for (const uint8_t byte : {0x00, 0x30, 0x30}) {
      pty.Write({byte});
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    pty.Write({0x04});
  });
  uint8_t buf[16];
  const auto start = std::chrono::steady_clock::now();
  const ReadResult r = port.Read(buf, sizeof buf, 10'000, 4);
  const auto waited = std::chrono::steady_clock::now() - start;
  peer.join();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{0x00, 0x30, 0x30, 0x04})) << "one wake-up for all four";
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 9s) << "not the time-out";
}

// At the time-out the bytes that came are read, however many were asked for; later reads that ask
// for one byte wake on one byte again.
TEST_F(SerialOnPty, AReadTimingOutTakesWhatCameAndOneByteWakesAgainAfterIt) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  ASSERT_EQ(pty.Write({0x10, 0x00}), 0);
  ASSERT_TRUE(pty.WaitSlaveReadable(2s));
  uint8_t buf[16];
  ReadResult r = port.Read(buf, sizeof buf, 30, 5);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{0x10, 0x00}));
  ASSERT_EQ(pty.Write({0x06}), 0); // the port's next wait is for one byte again
  r = port.Read(buf, sizeof buf, 10'000);
  EXPECT_EQ(Bytes(buf, buf + r.count), (Bytes{0x06}));
}

class SteadyUs final : public ArrivalClock {
public:
  int64_t NowMs() const override { return NowUs() / 1000; }
  int64_t NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// The bytes are stamped when the wait sees them, before the sleep that lets the rest of a frame come:
// a reader that takes them later still learns when the line brought them.
TEST_F(SerialOnPty, BytesAreStampedWhenTheWaitSeesThemNotWhenTheReadReturns) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  const SteadyUs clock;
  port.SetArrivalClock(&clock);
  ASSERT_EQ(pty.Write({0x10}), 0);
  ASSERT_TRUE(pty.WaitSlaveReadable(2s));
  uint8_t buf[16];
  const int64_t before = clock.NowUs();
  const ReadResult r = port.Read(buf, sizeof buf, 10'000, 1, 200); // 200 bytes' time: about 104 ms
  const int64_t after = clock.NowUs();
  ASSERT_EQ(r.count, 1u);
  EXPECT_GE(r.firstArrivalUs, before);
  EXPECT_GE(after - r.firstArrivalUs, 100'000) << "stamped before the sleep, not after it";
  EXPECT_GE(r.lastArrivalUs, r.firstArrivalUs);
  EXPECT_LE(r.lastArrivalUs, after);

  // Bytes that already waited when the wait woke are counted and read without a sleep.
  ASSERT_EQ(pty.Write({0x10, 0x00, 0x30, 0x30, 0x04}), 0);
  ASSERT_TRUE(pty.WaitSlaveReadable(2s));
  std::this_thread::sleep_for(20ms); // every byte is there
  const int64_t beforeFound = clock.NowUs();
  const ReadResult found = port.Read(buf, sizeof buf, 10'000, 1, 4);
  ASSERT_EQ(found.count, 5u);
  EXPECT_EQ(found.waitingAtWake, 5u);
  EXPECT_GE(found.firstArrivalUs, beforeFound);

  port.SetArrivalClock(nullptr);
  ASSERT_EQ(pty.Write({0x06}), 0);
  ASSERT_TRUE(pty.WaitSlaveReadable(2s));
  EXPECT_EQ(port.Read(buf, sizeof buf, 1000).firstArrivalUs, kNoArrival) << "no clock, no stamp";
}

TEST_F(SerialOnPty, BytesWaitingCountsWhatCameAndWasNotRead) {
  EXPECT_EQ(port.BytesWaiting(), 0u);
  ASSERT_EQ(pty.Write({1, 2, 3}), 0);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (port.BytesWaiting() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(port.BytesWaiting(), 3u);
  uint8_t buf[8];
  EXPECT_EQ(port.Read(buf, sizeof buf, 1000).count, 3u);
  EXPECT_EQ(port.BytesWaiting(), 0u);
}

// Another thread can end a wait at once (the port thread's shut-down, a send with an answer limit).
TEST_F(SerialOnPty, InterruptEndsAWaitingRead) {
  std::thread other([this] {
    std::this_thread::sleep_for(50ms);
    port.InterruptRead();
  });
  uint8_t buf[8];
  const auto start = std::chrono::steady_clock::now();
  const ReadResult r = port.Read(buf, sizeof buf, 10'000, 3);
  other.join();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
}

TEST_F(SerialOnPty, ClosedMasterIsAFailureNotAnEmptyRead) {
  pty.CloseMaster();
  uint8_t buf[8];
  // Each read must report the hang-up at once; a caller looping on it would otherwise spin.
  for (int i = 0; i < 3; ++i) {
    const ReadResult r = port.Read(buf, sizeof buf, 1000);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.count, 0u);
  }
  const uint8_t frame[] = {0x10, 0x14, 0x01, 0x15, 0x04};
  EXPECT_NE(port.Write(frame, sizeof frame), 0);
}

TEST_F(SerialOnPty, StoppedOutputMakesWritesFailWhileReadsGoOn) {
  ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
  ASSERT_EQ(pty.StopSlaveOutput(true), 0);
  const uint8_t frame[] = {0x10, 0x14, 0x01, 0x15, 0x04};
  size_t written = 99;
  EXPECT_NE(port.Write(frame, sizeof frame, &written), 0);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(pty.Write({0x06}), 0);
  EXPECT_EQ(readFromPort(1, 2000), Bytes{0x06});
  ASSERT_EQ(pty.StopSlaveOutput(false), 0);
  EXPECT_EQ(port.Write(frame, sizeof frame), 0);
  EXPECT_EQ(pty.ReadExactly(5, 2000ms), Bytes(frame, frame + 5));
}

TEST(SerialPortClosed, EveryOperationFailsWithEbadf) {
  SerialPort port;
  uint8_t buf[4] = {};
  EXPECT_EQ(port.ApplySettings({}), EBADF);
  EXPECT_EQ(port.SetNonBlockingReads(), EBADF);
  EXPECT_EQ(port.Read(buf, sizeof buf, 0).error, EBADF);
  EXPECT_EQ(port.Write(buf, sizeof buf), EBADF);
  EXPECT_EQ(port.PurgeReceive(), EBADF);
}

TEST(PtyPairPacing, PacedBytesTakeTheirLineTime) {
  PtyPair pty;
  ASSERT_EQ(pty.Open(), 0);
  const auto start = std::chrono::steady_clock::now();
  // 20 bytes at 9600 baud, 10 bits each: at least about 20 ms on the line.
  ASSERT_EQ(pty.WritePaced(Bytes(20, 0x55), 9600), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

} // namespace
} // namespace sk::serial

namespace sk::serial {
namespace {

// The port thread's cost is its system calls: every one the device makes is counted, and a wait for
// a frame's remaining bytes leaves the terminal settings as they were applied (no re-reading, no
// writing of the driver's minimum byte count on every change of the wait).
TEST(SerialPortCost, WaitsCountTheirSystemCallsAndKeepTheSettings) {
  struct Case {
    const char *what;
    std::vector<uint8_t> arrived; // already there when the read starts
    int timeoutMs;
    int wakeBytes;
    uint64_t calls;   // at most
    size_t bytesRead; // all that arrived
  };
  const Case cases[] = {
      {"first byte of a frame", {0x10}, 1000, 1, 2, 1},                             // poll, read
      {"the rest of a frame, there already", {0x00, 0x30, 0x30, 0x04}, 0, 4, 1, 4}, // read
      {"the rest of a frame, on its way", {0x00, 0x30}, 0, 4, 1, 2},                // read what came
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair pty;
    ASSERT_EQ(pty.Open(), 0);
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    ASSERT_EQ(port.ApplySettings({19200, Parity::None, false}), 0);
    ASSERT_EQ(pty.Write(c.arrived), 0);
    ASSERT_TRUE(pty.WaitSlaveReadable(std::chrono::seconds(2)));
    termios before{};
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &before), 0);
    const uint64_t callsBefore = port.SystemCalls();
    uint8_t buffer[16];
    const ReadResult r = port.Read(buffer, sizeof buffer, c.timeoutMs, c.wakeBytes);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, c.bytesRead);
    EXPECT_LE(port.SystemCalls() - callsBefore, c.calls);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &after), 0);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << "the minimum byte count stays";
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  }
}

} // namespace
} // namespace sk::serial
