#include "platform/serial/termios_backend.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial/awake_wait.h"

namespace sk::serial {
namespace {

constexpr int kWriteStallMs = 500;

std::optional<speed_t> SpeedOf(int baud) {
  switch (baud) {
  case 1200:
    return B1200;
  case 2400:
    return B2400;
  case 4800:
    return B4800;
  case 9600:
    return B9600;
  case 19200:
    return B19200;
  case 38400:
    return B38400;
  case 57600:
    return B57600;
  case 115200:
    return B115200;
  default:
    return std::nullopt;
  }
}

// Unix 98 pseudo-terminal slaves (majors 136 to 143).
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Pseudo-terminals and some adapters have no modem lines; that is no failure of the port.
int SetModemLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
    return 0;
  }
  return (errno == ENOTTY || errno == EINVAL) ? 0 : errno;
}

} // namespace

bool DescriptorIsDeviceOf(int fd, const std::string &path) {
  struct stat opened {};
  struct stat named {};
  if (fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) {
    return false;
  }
  return S_ISCHR(opened.st_mode) && S_ISCHR(named.st_mode) && opened.st_rdev == named.st_rdev;
}

bool IsSupportedBaud(int baud) {
  return SpeedOf(baud).has_value();
}

int TermiosBackend::Open(const std::string &path, std::unique_ptr<TermiosBackend> &out) {
  out.reset();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  if (!isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  // Nothing is locked or set on a device other than the one the path names: a link or a
  // pseudo-terminal number may have passed to another device while it was opened.
  if (!DescriptorIsDeviceOf(fd, path)) {
    ::close(fd);
    return ESTALE;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return error;
  }
  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  out.reset(new TermiosBackend(fd, wakeFd, IsPseudoTerminal(fd)));
  out->AskForLowLatency(path);
  return 0;
}

void TermiosBackend::AskForLowLatency(const std::string &path) {
  // The timer first: the driver's flag may lower it too, and then nothing would be set back at close.
  mLatency = std::make_unique<LowLatencyHold>(path);
  // A pseudo-terminal or a UART without the call refuses it; that is no failure of the port.
  serial_struct serial{};
  if (Counted(ioctl(mFd, TIOCGSERIAL, &serial)) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
    const int flags = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (Counted(ioctl(mFd, TIOCSSERIAL, &serial)) == 0) {
      mSerialFlags = flags;
    }
  }
}

TermiosBackend::~TermiosBackend() {
  serial_struct serial{};
  if (mSerialFlags && ioctl(mFd, TIOCGSERIAL, &serial) == 0) {
    serial.flags = *mSerialFlags;
    (void)ioctl(mFd, TIOCSSERIAL, &serial);
  }
  ::close(mFd);
  ::close(mWakeFd);
  mLatency.reset(); // the timer is set back once the device is closed
}

int TermiosBackend::ApplySettings(const LineSettings &settings) {
  const auto speed = SpeedOf(settings.baud);
  if (!speed) {
    return EINVAL;
  }
  termios tio{};
  if (Counted(tcgetattr(mFd, &tio)) != 0) {
    return errno;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARODD | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // A pseudo-terminal has no parity and newer kernels refuse a change that asks for it; the setting
  // is still recorded (appliedSettings, the observer) so tests can see what a real line would get.
  if (settings.parity == Parity::Even && !mPseudoTerminal) {
    tio.c_cflag |= PARENB;
  }
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  // Reads return at once with what is there; every wait is a poll. These settings stay for as long
  // as the line does: a wait for more bytes never changes them.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) {
    return errno;
  }
  if (Counted(tcsetattr(mFd, TCSANOW, &tio)) != 0) {
    return errno;
  }
  if (const int error = Counted(SetModemLine(mFd, TIOCM_RTS, false)); error != 0) {
    return error;
  }
  if (const int error = Counted(SetModemLine(mFd, TIOCM_DTR, settings.dtr)); error != 0) {
    return error;
  }
  const int bitsPerByte = settings.parity == Parity::None ? 10 : 11;
  mByteTime = std::chrono::nanoseconds(1'000'000'000LL * bitsPerByte / settings.baud);
  mLineByteNs.store(mPseudoTerminal ? 0 : mByteTime.count(), std::memory_order_relaxed);
  return 0;
}

int TermiosBackend::SetNonBlockingReads() {
  const int flags = Counted(fcntl(mFd, F_GETFL));
  if (flags < 0 || Counted(fcntl(mFd, F_SETFL, flags | O_NONBLOCK)) != 0) {
    return errno;
  }
  return 0;
}

void TermiosBackend::TakeInterruption() {
  eventfd_t ignored = 0;
  Counted(eventfd_read(mWakeFd, &ignored));
}

TermiosBackend::Wait TermiosBackend::WaitForBytes(std::chrono::steady_clock::time_point deadline,
                                                  int &error) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now() + std::chrono::microseconds(999));
  pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
  const int ready = Counted(poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 0))));
  if (ready < 0) {
    error = errno == EINTR ? 0 : errno;
    return error == 0 ? Wait::TimedOut : Wait::Failed;
  }
  if (fds[1].revents & POLLIN) {
    TakeInterruption(); // bytes that came meanwhile are still read
  }
  if (fds[0].revents & POLLNVAL) {
    error = EBADF;
    return Wait::Failed;
  }
  // A hang-up without bytes shows in the read that follows, as a failure.
  if (fds[0].revents != 0) {
    return Wait::Bytes;
  }
  return (fds[1].revents & POLLIN) ? Wait::Interrupted : Wait::TimedOut;
}

bool TermiosBackend::SleepWhileArriving(std::chrono::nanoseconds span) {
  if (span.count() <= 0) {
    return true;
  }
  const timespec timeout{static_cast<time_t>(span.count() / 1'000'000'000),
                         static_cast<long>(span.count() % 1'000'000'000)};
  pollfd wake{mWakeFd, POLLIN, 0};
  if (Counted(ppoll(&wake, 1, &timeout, nullptr)) > 0 && (wake.revents & POLLIN)) {
    TakeInterruption();
    return false;
  }
  return true;
}

// A frame's remaining bytes come at the line's pace: one sleep for their time on the line and one
// read take them all, where a wait woken by the driver would cost a settings change and a wake-up of
// its own. Bytes that come later than their pace are waited for by poll, up to the time-out. The
// first bytes' arrival is stamped the moment poll sees them, before any sleep; bytes found after a
// sleep arrived at the line's pace before the read that took them.
ReadResult TermiosBackend::Read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes, int settleBytes) {
  using Clock = std::chrono::steady_clock;
  if (max == 0) {
    return {};
  }
  const ArrivalClock *stampClock = StampClock();
  const auto stamp = [stampClock] { return stampClock != nullptr ? stampClock->NowUs() : kNoArrival; };
  const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(wakeBytes, 1)), max);
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  bool polled = false; // the read follows a poll that found the line ready
  int64_t polledAt = kNoArrival;
  size_t waitingAtWake = 0;
  if (wanted > 1) {
    const auto pace = mByteTime * static_cast<int64_t>(wanted) + mByteTime / 2;
    if (!SleepWhileArriving(std::min<std::chrono::nanoseconds>(pace, deadline - Clock::now()))) {
      return {};
    }
  } else {
    int error = 0;
    const Wait wait = WaitForBytes(deadline, error);
    polledAt = stamp();
    if (wait == Wait::Failed) {
      return {error, 0};
    }
    if (wait != Wait::Bytes) {
      return {}; // time-out or interruption, nothing arrived
    }
    polled = true;
    if (settleBytes > 0) {
      // Only the bytes still to come are slept for. Those that already wait came before the wake-up,
      // at the line's pace or at once (a device that hands bytes over in blocks): the stamp stays.
      const auto woke = Clock::now();
      const size_t waiting = BytesWaiting();
      waitingAtWake = waiting;
      const auto toCome = static_cast<int64_t>(settleBytes) + 1 - static_cast<int64_t>(waiting);
      if (toCome > 0 && StayAwake()) {
        // A frame waits to follow these bytes: the sleep ends a little before they are due, so that
        // its wake-up comes before them, not between them and the frame.
        const AwakeWaitPlan plan{woke + mByteTime * toCome, woke + mByteTime * toCome + mByteTime / 2,
                                 static_cast<size_t>(settleBytes) + 1};
        if (SleepWhileArriving(plan.due - kAwakeLead - Clock::now())) {
          (void)WaitAwake(
              plan, [] { return Clock::now(); }, [this] { return BytesWaiting(); });
        }
      } else if (toCome > 0) {
        (void)SleepWhileArriving(mByteTime * toCome + mByteTime / 2); // interrupted: read what came
      }
    }
  }
  ReadResult result;
  result.waitingAtWake = waitingAtWake;
  const auto finish = [&](int error) {
    result.error = error;
    if (result.count > 0 && result.firstArrivalUs == kNoArrival && result.lastArrivalUs != kNoArrival) {
      const auto paced = std::chrono::duration_cast<std::chrono::microseconds>(
          mByteTime * static_cast<int64_t>(result.count - 1));
      result.firstArrivalUs = result.lastArrivalUs - paced.count();
    }
    return result;
  };
  while (true) {
    const ssize_t n = Counted(::read(mFd, buffer + result.count, max - result.count));
    if (n > 0) {
      if (result.count == 0 && polledAt != kNoArrival) {
        result.firstArrivalUs = polledAt;
      }
      result.count += static_cast<size_t>(n);
      result.lastArrivalUs = stamp();
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return finish(errno);
    } else if (n == 0 && polled) {
      // Ready but empty: the device hung up; the bytes already read go out first.
      return finish(result.count == 0 ? EIO : 0);
    }
    if (result.count >= wanted || Clock::now() >= deadline) {
      return finish(0);
    }
    int error = 0;
    const Wait wait = WaitForBytes(deadline, error);
    polledAt = result.count == 0 ? stamp() : polledAt;
    if (wait == Wait::Failed) {
      return finish(error);
    }
    if (wait != Wait::Bytes) {
      return finish(0); // at the time-out whatever has arrived is taken
    }
    polled = true;
  }
}

size_t TermiosBackend::BytesWaiting() const {
  int waiting = 0;
  if (Counted(ioctl(mFd, FIONREAD, &waiting)) != 0 || waiting < 0) {
    return 0;
  }
  return static_cast<size_t>(waiting);
}

void TermiosBackend::InterruptRead() {
  Counted(eventfd_write(mWakeFd, 1));
}

int TermiosBackend::Write(const uint8_t *bytes, size_t count, size_t *written) {
  size_t done = 0;
  int error = 0;
  while (error == 0 && done < count) {
    const ssize_t n = Counted(::write(mFd, bytes + done, count - done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The driver's queue is full: wait for room, but not for ever (a frame leaves the queue in well
      // under this time even at 9600 baud).
      pollfd pfd{mFd, POLLOUT, 0};
      if (Counted(poll(&pfd, 1, kWriteStallMs)) <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        error = EIO;
      }
    } else {
      error = n < 0 ? errno : EIO;
    }
  }
  if (written != nullptr) {
    *written = done;
  }
  return error;
}

int TermiosBackend::PurgeReceive() {
  return Counted(tcflush(mFd, TCIFLUSH)) == 0 ? 0 : errno;
}

} // namespace sk::serial
