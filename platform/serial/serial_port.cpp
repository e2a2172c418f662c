/*
 * Forwards each port call to the backend in mBackend, answering EBADF while none is held. The port
 * keeps the arrival clock and the stay-awake flag and hands them to every backend it opens, so
 * they may be set before or after Open. ApplySettings records the settings that took, then tells
 * the process-wide observer, which one mutex guards.
 */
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
  Close();
}

int SerialPort::Open(const std::string &path) {
  Close();
  std::unique_ptr<TermiosBackend> device;
  if (const int error = TermiosBackend::Open(path, device); error != 0) {
    return error;
  }
  // The termios device goes through the backend Open, which also hands it the stored clock and
  // flag.
  Open(path, std::move(device));
  return 0;
}

void SerialPort::Open(const std::string &path, std::unique_ptr<SerialBackend> backend) {
  Close();
  mBackend = std::move(backend);
  mBackend->SetArrivalClock(mArrivalClock);
  mBackend->SetStayAwake(mStayAwake);
  mPath = path;
  // A new device has had no settings applied yet.
  mApplied.reset();
}

int SerialPort::ApplySettings(const LineSettings &settings) {
  if (!mBackend) {
    return EBADF;
  }
  // Checked here, so no backend is handed an unsupported baud rate.
  if (!IsSupportedBaud(settings.baud)) {
    return EINVAL;
  }
  if (const int error = mBackend->ApplySettings(settings); error != 0) {
    return error;
  }
  mApplied = settings;
  std::function<void(const std::string &, const LineSettings &)> observer;
  {
    std::lock_guard lock(gObserverLock);
    // The observer is copied under the lock and called outside it, so it may itself call
    // SetSettingsObserver, and a replacement made during the call does not affect it.
    observer = gObserver;
  }
  if (observer) {
    observer(mPath, settings);
  }
  return 0;
}

int SerialPort::SetNonBlockingReads() {
  return mBackend ? mBackend->SetNonBlockingReads() : EBADF;
}

ReadResult SerialPort::Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes, int settleBytes) {
  if (!mBackend) {
    return {EBADF, 0};
  }
  ReadResult result = mBackend->Read(buffer, max, timeoutMs, wakeBytes, settleBytes);
  // Bytes the backend did not stamp get the time this read returned, as both first and last
  // arrival.
  if (result.count > 0 && result.firstArrivalUs == kNoArrival && mArrivalClock != nullptr) {
    result.firstArrivalUs = mArrivalClock->NowUs();
    result.lastArrivalUs = result.firstArrivalUs;
  }
  return result;
}

void SerialPort::SetArrivalClock(const ArrivalClock *clock) {
  mArrivalClock = clock;
  if (mBackend) {
    mBackend->SetArrivalClock(clock);
  }
}

void SerialPort::SetStayAwake(const std::atomic<bool> *flag) {
  mStayAwake = flag;
  if (mBackend) {
    mBackend->SetStayAwake(flag);
  }
}

void SerialPort::InterruptRead() {
  if (mBackend) {
    mBackend->InterruptRead();
  }
}

int SerialPort::Write(const uint8_t *bytes, size_t count, size_t *written) {
  if (!mBackend) {
    if (written != nullptr) {
      *written = 0;
    }
    return EBADF;
  }
  return mBackend->Write(bytes, count, written);
}

int SerialPort::PurgeReceive() {
  return mBackend ? mBackend->PurgeReceive() : EBADF;
}

void SerialPort::Close() {
  // Destroying the backend releases the device; the path, applied settings, clock and flag stay
  // for the next Open.
  mBackend.reset();
}

void SetSettingsObserver(std::function<void(const std::string &, const LineSettings &)> observer) {
  std::lock_guard lock(gObserverLock);
  gObserver = std::move(observer);
}

int BitsPerByte(const LineSettings &settings) {
  // Start, 8 data and stop bits, plus one for parity: 10 or 11.
  return settings.parity == Parity::None ? 10 : 11;
}

} // namespace sk::serial
