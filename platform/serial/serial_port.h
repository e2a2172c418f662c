#pragma once
// A serial device on termios: opened by path and held exclusively, raw 8 data bits and 1 stop bit,
// reads that wait in poll. Every operation reports failure as an errno value (0: success).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sk::serial {

class MemoryPort;

enum class Parity { None, Even };

struct LineSettings {
  int baud = 19200;
  Parity parity = Parity::None;
  bool dtr = false;

  friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// Outcome of a read: bytes received, or the errno of the failure. A time-out without bytes is
// success with count 0; a device that hung up (a closed pseudo-terminal master, an unplugged adapter)
// is a failure, so a caller never spins on it.
struct ReadResult {
  int error = 0;
  size_t count = 0;
};

class SerialPort {
public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;

  // Opens the device read/write without becoming its controlling terminal and locks it with flock, so
  // a second open of the same device fails with EBUSY (for root too). ENOENT: no such device. A path
  // registered with RegisterMemoryPort opens that in-memory device instead.
  int open(const std::string &path);
  bool isOpen() const { return mFd >= 0 || mMemory != nullptr; }
  const std::string &path() const { return mPath; }

  // Raw mode with the given baud rate and parity (generated on sending, not tested on receiving), no
  // flow control, RTS off and DTR as given. Modem-line calls that a pseudo-terminal refuses with
  // ENOTTY do not count as failure.
  int applySettings(const LineSettings &settings);
  // Reads return what has arrived at once; waiting is done by poll.
  int setNonBlockingReads();
  // The settings last applied with success; a pseudo-terminal does not keep parity, so tests read it here.
  std::optional<LineSettings> appliedSettings() const { return mApplied; }

  // Waits at most timeoutMs (0: not at all) for bytes and reads up to max of them. With wakeBytes
  // above 1 the wait ends early only once that many bytes have arrived (the driver's VMIN), so a
  // frame whose length is known costs one wake-up, not one per byte; at the time-out whatever has
  // arrived is read. An interruptRead() ends the wait with no bytes.
  ReadResult read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes = 1);
  // Ends a read that waits, from another thread (or the next one, if none waits now).
  void interruptRead();
  // Writes all bytes and waits until they have left (tcdrain); written receives the count that went.
  int write(const uint8_t *bytes, size_t count, size_t *written = nullptr);
  // Discards what has been received and not yet read.
  int purgeReceive();
  void close();

private:
  int setWakeBytes(int count);

  int mFd = -1;
  std::shared_ptr<MemoryPort> mMemory;
  int mWakeFd = -1; // eventfd behind interruptRead
  int mWakeBytes = 1;
  std::string mPath;
  std::optional<LineSettings> mApplied;
};

// Test hook: called with the device path and the settings after every successful applySettings in
// this process (pseudo-terminals do not show parity). Pass an empty function to remove it.
void SetSettingsObserver(std::function<void(const std::string &path, const LineSettings &settings)> observer);

// Bits on the wire per byte: start, 8 data, parity when used, stop.
int BitsPerByte(const LineSettings &settings);

} // namespace sk::serial
