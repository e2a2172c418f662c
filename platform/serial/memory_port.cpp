/*
 * Serves a test-held byte queue to a SerialPort. MemoryBackend forwards each backend call to the
 * MemoryPort it co-owns, and every MemoryPort member takes the one mutex, so a test thread can
 * feed and collect bytes while the port's thread reads and writes. Fed bytes wait in mInput until
 * a read takes them from the front, and writes pile up in mWritten until TakeWritten empties it.
 */
#include "platform/serial/memory_port.h"

#include <algorithm>

namespace sk::serial {

class MemoryBackend final : public SerialBackend {
public:
  explicit MemoryBackend(std::shared_ptr<MemoryPort> device) : mDevice(std::move(device)) {}

  int ApplySettings(const LineSettings &) override { return 0; }
  int SetNonBlockingReads() override { return 0; }
  // The timeout, wake and settle counts are not used: the read returns at once with whatever has
  // been fed, up to max.
  ReadResult Read(uint8_t *buffer, size_t max, int, int, int) override { return mDevice->Read(buffer, max); }
  void InterruptRead() override {}
  size_t BytesWaiting() const override { return mDevice->Waiting(); }
  int Write(const uint8_t *bytes, size_t count, size_t *written) override {
    return mDevice->Write(bytes, count, written);
  }
  int PurgeReceive() override {
    mDevice->Purge();
    return 0;
  }

private:
  std::shared_ptr<MemoryPort> mDevice;
};

// shared_from_this needs this MemoryPort to be owned by a std::shared_ptr already.
std::unique_ptr<SerialBackend> MemoryPort::Backend() {
  return std::make_unique<MemoryBackend>(shared_from_this());
}

void MemoryPort::Feed(const uint8_t *bytes, size_t count) {
  std::lock_guard lock(mLock);
  mInput.insert(mInput.end(), bytes, bytes + count);
}

size_t MemoryPort::Waiting() {
  std::lock_guard lock(mLock);
  return mInput.size();
}

void MemoryPort::FailNextRead(int error) {
  std::lock_guard lock(mLock);
  mReadError = error;
}

std::vector<uint8_t> MemoryPort::TakeWritten() {
  std::lock_guard lock(mLock);
  std::vector<uint8_t> out;
  // Swapping leaves mWritten empty, so each call returns only what was written since the previous
  // call.
  out.swap(mWritten);
  return out;
}

ReadResult MemoryPort::Read(uint8_t *buffer, size_t max) {
  std::lock_guard lock(mLock);
  // An injected error is reported once and then cleared; the queued input stays for the next read.
  if (mReadError != 0) {
    const int error = mReadError;
    mReadError = 0;
    return {error, 0};
  }
  const size_t count = std::min(max, mInput.size());
  std::copy_n(mInput.begin(), count, buffer);
  mInput.erase(mInput.begin(), mInput.begin() + static_cast<std::ptrdiff_t>(count));
  return {0, count};
}

int MemoryPort::Write(const uint8_t *bytes, size_t count, size_t *written) {
  std::lock_guard lock(mLock);
  mWritten.insert(mWritten.end(), bytes, bytes + count);
  if (written != nullptr) {
    *written = count;
  }
  return 0;
}

void MemoryPort::Purge() {
  std::lock_guard lock(mLock);
  mInput.clear();
}

} // namespace sk::serial
