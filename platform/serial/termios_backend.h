#pragma once
// A serial device on termios: opened by path and held exclusively, raw 8 data bits and 1 stop bit,
// reads that wait in poll.
#include <memory>
#include <string>

#include "platform/serial/serial_backend.h"

namespace sk::serial {

class TermiosBackend final : public SerialBackend {
public:
  // Opens the device read/write without becoming its controlling terminal and locks it with flock, so
  // a second open of the same device fails with EBUSY (for root too). Returns 0 or the errno of the
  // failed step (ENOENT: no such device; ENOTTY: not a terminal).
  [[nodiscard]] static int open(const std::string &path, std::unique_ptr<TermiosBackend> &out);
  ~TermiosBackend() override;
  TermiosBackend(const TermiosBackend &) = delete;
  TermiosBackend &operator=(const TermiosBackend &) = delete;

  int applySettings(const LineSettings &settings) override;
  int setNonBlockingReads() override;
  ReadResult read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes) override;
  void interruptRead() override;
  int write(const uint8_t *bytes, size_t count, size_t *written) override;
  int purgeReceive() override;

private:
  TermiosBackend(int fd, int wakeFd) : mFd(fd), mWakeFd(wakeFd) {}
  int setWakeBytes(int count);

  int mFd;
  int mWakeFd; // eventfd behind interruptRead
  int mWakeBytes = 1;
};

} // namespace sk::serial
