#include "platform/serial/termios_backend.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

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

bool IsSupportedBaud(int baud) {
  return SpeedOf(baud).has_value();
}

int TermiosBackend::open(const std::string &path, std::unique_ptr<TermiosBackend> &out) {
  out.reset();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  if (!isatty(fd)) {
    ::close(fd);
    return ENOTTY;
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
  out.reset(new TermiosBackend(fd, wakeFd));
  return 0;
}

TermiosBackend::~TermiosBackend() {
  ::close(mFd);
  ::close(mWakeFd);
}

int TermiosBackend::applySettings(const LineSettings &settings) {
  const auto speed = SpeedOf(settings.baud);
  if (!speed) {
    return EINVAL;
  }
  termios tio{};
  if (tcgetattr(mFd, &tio) != 0) {
    return errno;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARODD | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // A pseudo-terminal has no parity and newer kernels refuse a change that asks for it; the setting
  // is still recorded (appliedSettings, the observer) so tests can see what a real line would get.
  if (settings.parity == Parity::Even && !IsPseudoTerminal(mFd)) {
    tio.c_cflag |= PARENB;
  }
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) {
    return errno;
  }
  if (tcsetattr(mFd, TCSANOW, &tio) != 0) {
    return errno;
  }
  if (const int error = SetModemLine(mFd, TIOCM_RTS, false); error != 0) {
    return error;
  }
  if (const int error = SetModemLine(mFd, TIOCM_DTR, settings.dtr); error != 0) {
    return error;
  }
  mWakeBytes = 1; // VMIN 0 wakes on any byte, as 1 does
  return 0;
}

int TermiosBackend::setNonBlockingReads() {
  const int flags = fcntl(mFd, F_GETFL);
  if (flags < 0 || fcntl(mFd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return errno;
  }
  return 0;
}

int TermiosBackend::setWakeBytes(int count) {
  count = std::clamp(count, 1, 255);
  if (count == mWakeBytes) {
    return 0;
  }
  termios tio{};
  if (tcgetattr(mFd, &tio) != 0) {
    return errno;
  }
  tio.c_cc[VMIN] = static_cast<cc_t>(count == 1 ? 0 : count);
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(mFd, TCSANOW, &tio) != 0) {
    return errno;
  }
  mWakeBytes = count;
  return 0;
}

ReadResult TermiosBackend::read(uint8_t *buffer, size_t max, int timeoutMs, int wakeBytes) {
  if (setWakeBytes(static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(wakeBytes, 1)), max))) !=
      0) {
    (void)setWakeBytes(1); // a driver that refuses VMIN still wakes on every byte
  }
  pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    return errno == EINTR ? ReadResult{} : ReadResult{errno, 0};
  }
  const pollfd &pfd = fds[0];
  if (fds[1].revents & POLLIN) {
    eventfd_t ignored = 0;
    eventfd_read(mWakeFd, &ignored);
  }
  if (pfd.revents & POLLNVAL) {
    return {EBADF, 0};
  }
  if (pfd.revents == 0 && mWakeBytes == 1) {
    return {}; // time-out or interruption, nothing arrived
  }
  if (pfd.revents == 0 || (pfd.revents & POLLIN)) {
    // Also after a time-out with fewer bytes than asked to wake for: they are taken now.
    const ssize_t n = ::read(mFd, buffer, max);
    if (n > 0) {
      return {0, static_cast<size_t>(n)};
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return {};
    }
    if (pfd.revents == 0 && n == 0) {
      return {};
    }
    return {n < 0 ? errno : EIO, 0};
  }
  return {EIO, 0};
}

void TermiosBackend::interruptRead() {
  eventfd_write(mWakeFd, 1);
}

int TermiosBackend::write(const uint8_t *bytes, size_t count, size_t *written) {
  size_t done = 0;
  int error = 0;
  while (error == 0 && done < count) {
    const ssize_t n = ::write(mFd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The driver's queue is full: wait for room, but not for ever (a frame leaves the queue in well
      // under this time even at 9600 baud).
      pollfd pfd{mFd, POLLOUT, 0};
      if (poll(&pfd, 1, kWriteStallMs) <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        error = EIO;
      }
    } else {
      error = n < 0 ? errno : EIO;
    }
  }
  if (error == 0 && tcdrain(mFd) != 0) {
    error = errno;
  }
  if (written != nullptr) {
    *written = done;
  }
  return error;
}

int TermiosBackend::purgeReceive() {
  return tcflush(mFd, TCIFLUSH) == 0 ? 0 : errno;
}

} // namespace sk::serial
