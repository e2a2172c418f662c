#pragma once
// A serial port as the bus library uses it: a termios device opened by path, or any other backend
// handed in (tests and fuzzing use an in-memory one). Every operation reports failure as an errno
// value (0: success); a closed port answers EBADF.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial/serial_backend.h"

namespace sk::serial {

class SerialPort {
public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;

  // Opens the termios device at path (see TermiosBackend::open): 0, or the errno of the failed step,
  // which the caller can name (ENOENT: no such device, EBUSY: in use, EACCES: no access).
  [[nodiscard]] int Open(const std::string &path);
  // Takes an opened backend as the port's device; path names it in traces and the settings hook.
  void Open(const std::string &path, std::unique_ptr<SerialBackend> backend);
  bool IsOpen() const { return mBackend != nullptr; }
  const std::string &Path() const { return mPath; }

  // Raw mode with the given baud rate and parity (generated on sending, not tested on receiving), no
  // flow control, RTS off and DTR as given. Modem-line calls that a pseudo-terminal refuses with
  // ENOTTY do not count as failure. An unsupported baud rate is EINVAL on every backend.
  [[nodiscard]] int ApplySettings(const LineSettings &settings);
  // Reads return what has arrived at once; waiting is done by poll.
  [[nodiscard]] int SetNonBlockingReads();
  // The settings last applied with success; a pseudo-terminal does not keep parity, so tests read it here.
  std::optional<LineSettings> AppliedSettings() const { return mApplied; }

  // Waits at most timeoutMs (0: not at all) for bytes and reads up to max of them. With wakeBytes
  // above 1 the wait ends early only once that many bytes have arrived (the driver's VMIN), so a
  // frame whose length is known costs one wake-up, not one per byte; at the time-out whatever has
  // arrived is read. With settleBytes, a wait for one byte that ends with bytes lets that many more
  // bytes' time pass before it reads, so a frame that has begun is taken whole in one read. An
  // interruptRead() ends the wait with no bytes.
  [[nodiscard]] ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes = 1,
                                int settleBytes = 0);
  // Ends a read that waits, from another thread (or the next one, if none waits now).
  void InterruptRead();
  // The clock reads stamp their bytes' arrival with (kept for later opens too). A device that cannot
  // stamp them has them stamped when its read returns.
  void SetArrivalClock(const ArrivalClock *clock);
  // While the flag is set, the wait for a frame's last bytes (settleBytes) stays awake instead of
  // sleeping, so no wake-up comes between them and what follows (kept for later opens too).
  void SetStayAwake(const std::atomic<bool> *flag);
  // Bytes received and not yet read: a last look before a write that must not overlap another
  // station's frame.
  size_t BytesWaiting() const { return mBackend ? mBackend->BytesWaiting() : 0; }
  // Writes all bytes into the driver without waiting for them to leave the line (LineTimeOf says
  // when they will have); written receives the count that went.
  [[nodiscard]] int Write(const uint8_t *bytes, size_t count, size_t *written = nullptr);
  // How long count bytes written now take to leave the device (none on a pseudo-terminal).
  std::chrono::nanoseconds LineTimeOf(size_t count) const {
    return mBackend ? mBackend->LineTimeOf(count) : std::chrono::nanoseconds{};
  }
  // Discards what has been received and not yet read.
  [[nodiscard]] int PurgeReceive();
  void Close();
  // The system calls the device has made; the counting seam of the benchmarks.
  uint64_t SystemCalls() const { return mBackend ? mBackend->SystemCalls() : 0; }
  // The adapter's latency timer after the open asked for low latency; none: the device has none.
  std::optional<int> AdapterLatencyMs() const {
    return mBackend ? mBackend->AdapterLatencyMs() : std::nullopt;
  }

private:
  std::unique_ptr<SerialBackend> mBackend;
  const ArrivalClock *mArrivalClock = nullptr;
  const std::atomic<bool> *mStayAwake = nullptr;
  std::string mPath;
  std::optional<LineSettings> mApplied;
};

// Test hook: called with the device path and the settings after every successful applySettings in
// this process (pseudo-terminals do not show parity). Pass an empty function to remove it.
void SetSettingsObserver(std::function<void(const std::string &path, const LineSettings &settings)> observer);

// Bits on the wire per byte: start, 8 data, parity when used, stop.
int BitsPerByte(const LineSettings &settings);

} // namespace sk::serial
