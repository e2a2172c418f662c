#pragma once
// An in-memory serial device for tests and fuzzing: a SerialPort opened with a path registered here
// reads what the test fed in and keeps what was written, without a device and without waiting (what
// has not been fed does not arrive during a read's wait). A read error can be injected.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/serial_port.h"

namespace sk::serial {

class MemoryPort {
public:
  void Feed(const uint8_t *bytes, size_t count);
  // The next read fails with this errno value (0: no failure waits).
  void FailNextRead(int error);
  std::vector<uint8_t> TakeWritten();

  // The SerialPort side.
  ReadResult Read(uint8_t *buffer, size_t max);
  int Write(const uint8_t *bytes, size_t count, size_t *written);
  void Purge();

private:
  std::mutex mLock;
  std::deque<uint8_t> mInput;
  std::vector<uint8_t> mWritten;
  int mReadError = 0;
};

// From now on SerialPort::open(path) opens port; nullptr removes the path again.
void RegisterMemoryPort(const std::string &path, std::shared_ptr<MemoryPort> port);
std::shared_ptr<MemoryPort> FindMemoryPort(const std::string &path);

} // namespace sk::serial
