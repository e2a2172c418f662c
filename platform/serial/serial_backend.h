#pragma once
// What a SerialPort needs of a transport: one implementation per kind of device (a termios device, an
// in-memory device for tests and fuzzing), so the port itself never asks which one it holds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace sk::serial {

enum class Parity { None, Even };

struct LineSettings {
  int baud = 19200;
  Parity parity = Parity::None;
  bool dtr = false;

  friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// The clock a read stamps its bytes' arrival with, in the caller's microseconds: the caller's own
// limits are measured with the same clock.
class ArrivalClock {
public:
  virtual ~ArrivalClock() = default;
  virtual int64_t NowMs() const = 0;
  virtual int64_t NowUs() const { return NowMs() * 1000; }
};

inline constexpr int64_t kNoArrival = std::numeric_limits<int64_t>::min();

// Outcome of a read: bytes received, or the errno of the failure. A time-out without bytes is
// success with count 0; a device that hung up (a closed pseudo-terminal master, an unplugged adapter)
// is a failure, so a caller never spins on it.
struct ReadResult {
  int error = 0;
  size_t count = 0;
  // When the wait saw the first of these bytes, before any sleep that let more come, and when the
  // device last handed bytes over; kNoArrival without bytes. A caller that woke late still learns
  // when the line brought them.
  int64_t firstArrivalUs = kNoArrival;
  int64_t lastArrivalUs = kNoArrival;
  // How many bytes the device already held when the wait saw the first of them (0: not asked): more
  // than one came before the wait saw them.
  size_t waitingAtWake = 0;
};

// The baud rates a port can be set to.
bool IsSupportedBaud(int baud);

// Every operation reports failure as an errno value (0: success). The settings reach a backend only
// with a baud rate the port supports.
class SerialBackend {
public:
  virtual ~SerialBackend() = default;

  [[nodiscard]] virtual int ApplySettings(const LineSettings &settings) = 0;
  [[nodiscard]] virtual int SetNonBlockingReads() = 0;
  [[nodiscard]] virtual ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes,
                                        int settleBytes) = 0;
  virtual void InterruptRead() = 0;
  // Bytes received and not yet read (0 where the device cannot tell).
  virtual size_t BytesWaiting() const { return 0; }
  // Hands the bytes to the driver and returns without waiting for them to leave.
  [[nodiscard]] virtual int Write(const uint8_t *bytes, size_t count, size_t *written) = 0;
  // How long count bytes written now take to leave the device: a real line's pace, nothing where
  // the bytes are passed on at once (a pseudo-terminal, memory).
  virtual std::chrono::nanoseconds LineTimeOf(size_t /*count*/) const { return {}; }
  [[nodiscard]] virtual int PurgeReceive() = 0;
  // The system calls this device has made so far (0 for one that makes none); benchmarks read it.
  virtual uint64_t SystemCalls() const { return 0; }
  // A USB adapter's latency timer as the port left it at open (ms); none: the device has no such timer.
  virtual std::optional<int> AdapterLatencyMs() const { return std::nullopt; }

  // Set before the first read; without one a read leaves its stamps to the caller.
  void SetArrivalClock(const ArrivalClock *clock) { mArrivalClock = clock; }
  // While the flag is set, a read that lets a frame's last bytes arrive stays awake instead of
  // sleeping (none: it always sleeps). Set before the first read.
  void SetStayAwake(const std::atomic<bool> *flag) { mStayAwake = flag; }

protected:
  const ArrivalClock *StampClock() const { return mArrivalClock; }
  bool StayAwake() const { return mStayAwake != nullptr && mStayAwake->load(std::memory_order_acquire); }

private:
  const ArrivalClock *mArrivalClock = nullptr;
  const std::atomic<bool> *mStayAwake = nullptr;
};

} // namespace sk::serial
