#pragma once
// A serial device on termios: opened by path and held exclusively, raw 8 data bits and 1 stop bit,
// reads that wait in poll.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <termios.h>

#include "platform/serial/adapter_latency.h"
#include "platform/serial/serial_backend.h"

namespace sk::serial {

// True when the descriptor is the character device that path names now (device numbers compared).
bool DescriptorIsDeviceOf(int fd, const std::string &path);

class TermiosBackend final : public SerialBackend {
public:
  // Opens the device read/write without becoming its controlling terminal and locks it with flock, so
  // a second open of the same device fails with EBUSY (for root too). Returns 0 or the errno of the
  // failed step (ENOENT: no such device; ENOTTY: not a terminal; ESTALE: the path named another device
  // by the time it was open).
  [[nodiscard]] static int Open(const std::string &path, std::unique_ptr<TermiosBackend> &out);
  ~TermiosBackend() override;
  TermiosBackend(const TermiosBackend &) = delete;
  TermiosBackend &operator=(const TermiosBackend &) = delete;

  int ApplySettings(const LineSettings &settings) override;
  int SetNonBlockingReads() override;
  ReadResult Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes, int settleBytes) override;
  void InterruptRead() override;
  size_t BytesWaiting() const override;
  int Write(const uint8_t *bytes, size_t count, size_t *written) override;
  std::chrono::nanoseconds LineTimeOf(size_t count) const override {
    return std::chrono::nanoseconds(mLineByteNs.load(std::memory_order_relaxed) *
                                    static_cast<int64_t>(count));
  }
  int PurgeReceive() override;
  uint64_t SystemCalls() const override { return mSystemCalls.load(std::memory_order_relaxed); }
  std::optional<int> AdapterLatencyMs() const override {
    return mLatency ? mLatency->TimerMs() : std::nullopt;
  }

private:
  TermiosBackend(int fd, int wakeFd, bool pseudoTerminal)
      : mFd(fd), mWakeFd(wakeFd), mPseudoTerminal(pseudoTerminal),
        mLineByteNs(pseudoTerminal ? 0 : mByteTime.count()) {}
  // Asks the driver to pass received bytes on at once and holds a USB adapter's latency timer at 1 ms.
  void AskForLowLatency(const std::string &path);
  // Every system call goes through here, so the count is the device's whole cost.
  template <typename Result> Result Counted(Result result) const {
    mSystemCalls.fetch_add(1, std::memory_order_relaxed);
    return result;
  }
  // Waits for the line to bring bytes, or for an interruption; false on an interruption.
  enum class Wait { Bytes, TimedOut, Interrupted, Failed };
  Wait WaitForBytes(std::chrono::steady_clock::time_point deadline, int &error);
  // Sleeps while bytes arrive at the line's pace; false when interrupted.
  bool SleepWhileArriving(std::chrono::nanoseconds span);
  void TakeInterruption();

  int mFd;
  int mWakeFd; // eventfd behind interruptRead
  // A pseudo-terminal passes written bytes on at once, and has no parity.
  const bool mPseudoTerminal;
  std::chrono::nanoseconds mByteTime{std::chrono::microseconds(521)}; // 19200 baud, 10 bits a byte
  // A written byte's time on the line (0: none), read by the writing thread while the port thread
  // may change the settings.
  std::atomic<int64_t> mLineByteNs;
  mutable std::atomic<uint64_t> mSystemCalls{0};
  std::unique_ptr<LowLatencyHold> mLatency;
  std::optional<int> mSerialFlags; // the driver's flags before low latency was asked for
};

} // namespace sk::serial
