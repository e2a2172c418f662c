#include "platform/serial/serial_port.h"

#include <cerrno>
#include <mutex>

#include "platform/serial/termios_backend.h"

namespace sk::serial {
namespace {

std::mutex gObserverLock;
std::function<void(const std::string &, const LineSettings &)> gObserver;

} // namespace

SerialPort::~SerialPort() {
  close();
}

int SerialPort::open(const std::string &path) {
  close();
  std::unique_ptr<TermiosBackend> device;
  if (const int error = TermiosBackend::open(path, device); error != 0) {
    return error;
  }
  open(path, std::move(device));
  return 0;
}

void SerialPort::open(const std::string &path, std::unique_ptr<SerialBackend> backend) {
  close();
  mBackend = std::move(backend);
  mPath = path;
  mApplied.reset();
}

int SerialPort::applySettings(const LineSettings &settings) {
  if (!mBackend) {
    return EBADF;
  }
  if (!IsSupportedBaud(settings.baud)) {
    return EINVAL;
  }
  if (const int error = mBackend->applySettings(settings); error != 0) {
    return error;
  }
  mApplied = settings;
  std::function<void(const std::string &, const LineSettings &)> observer;
  {
    std::lock_guard lock(gObserverLock);
    observer = gObserver;
  }
  if (observer) {
    observer(mPath, settings);
  }
  return 0;
}

int SerialPort::setNonBlockingReads() {
  return mBackend ? mBackend->setNonBlockingReads() : EBADF;
}

ReadResult SerialPort::read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes, int settleBytes) {
  if (!mBackend) {
    return {EBADF, 0};
  }
  return mBackend->read(buffer, max, timeoutMs, wakeBytes, settleBytes);
}

void SerialPort::interruptRead() {
  if (mBackend) {
    mBackend->interruptRead();
  }
}

int SerialPort::write(const uint8_t *bytes, size_t count, size_t *written) {
  if (!mBackend) {
    if (written != nullptr) {
      *written = 0;
    }
    return EBADF;
  }
  return mBackend->write(bytes, count, written);
}

int SerialPort::purgeReceive() {
  return mBackend ? mBackend->purgeReceive() : EBADF;
}

void SerialPort::close() {
  mBackend.reset();
}

void SetSettingsObserver(std::function<void(const std::string &, const LineSettings &)> observer) {
  std::lock_guard lock(gObserverLock);
  gObserver = std::move(observer);
}

int BitsPerByte(const LineSettings &settings) {
  return settings.parity == Parity::None ? 10 : 11;
}

} // namespace sk::serial
