#pragma once
// An in-memory serial device for tests and fuzzing: the test keeps the MemoryPort, the SerialPort
// gets a backend on it (MemoryPort::backend). Reads return what the test fed in and writes are kept,
// without a device and without waiting (what has not been fed does not arrive during a read's wait).
// A read error can be injected.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial/serial_backend.h"

namespace sk::serial {

class MemoryPort : public std::enable_shared_from_this<MemoryPort> {
public:
  void Feed(const uint8_t *bytes, size_t count);
  // The next read fails with this errno value (0: no failure waits).
  void FailNextRead(int error);
  std::vector<uint8_t> TakeWritten();
  // Bytes fed and not yet read.
  size_t Waiting();

  // A backend that reads and writes this device; it keeps the device alive.
  std::unique_ptr<SerialBackend> Backend();

private:
  friend class MemoryBackend;
  ReadResult Read(uint8_t *buffer, size_t max);
  int Write(const uint8_t *bytes, size_t count, size_t *written);
  void Purge();

  std::mutex mLock;
  std::deque<uint8_t> mInput;
  std::vector<uint8_t> mWritten;
  int mReadError = 0;
};

} // namespace sk::serial
