/*
 * Drives the master side of a pseudo-terminal pair whose slave a port under test opens by path.
 * Open must succeed first: it creates both ends, makes the slave raw and the master non-blocking.
 * While mMaster is -1, each master operation returns EBADF or nothing. Writes go through WriteAll,
 * which polls for room, and reads poll the master and gather chunks of up to 256 bytes.
 */
#include "platform/serial/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sk::serial {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left, truncated and never negative: with 0.9 ms left this gives 0, so poll returns
// at once.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

int WriteAll(int fd, const uint8_t *bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      // Room must come within one second; a time-out or a poll failure ends the write with EIO,
      // however much has already gone.
      if (poll(&pfd, 1, 1000) <= 0) {
        return EIO;
      }
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// Maps termios speed constants back to baud rates; any speed other than these eight gives 0.
int BaudOf(speed_t speed) {
  switch (speed) {
  case B1200:
    return 1200;
  case B2400:
    return 2400;
  case B4800:
    return 4800;
  case B9600:
    return 9600;
  case B19200:
    return 19200;
  case B38400:
    return 38400;
  case B57600:
    return 57600;
  case B115200:
    return 115200;
  default:
    return 0;
  }
}

} // namespace

PtyPair::~PtyPair() {
  Close();
}

int PtyPair::Open() {
  // Closing first releases an earlier pair, so Open can be called again.
  Close();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    return errno;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    const int error = errno;
    ::close(master);
    return error;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const int error = errno;
    ::close(master);
    return error;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  const int flags = fcntl(master, F_GETFL);
  // Non-blocking, so a full queue shows as EAGAIN in WriteAll and a read never blocks past its
  // poll.
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  mMaster = master;
  mSlave = slave;
  mSlavePath = name;
  return 0;
}

int PtyPair::Write(const std::vector<uint8_t> &bytes) {
  if (mMaster < 0) {
    return EBADF;
  }
  return WriteAll(mMaster, bytes.data(), bytes.size());
}

int PtyPair::WritePaced(const std::vector<uint8_t> &bytes, int baud, int bitsPerByte) {
  if (mMaster < 0) {
    return EBADF;
  }
  // Nanoseconds per byte, with a baud rate of 0 or less counted as 1. At 9600 baud and 10 bits:
  // 10,000,000,000 / 9600 = 1,041,666 ns.
  const auto perByte = std::chrono::nanoseconds(1'000'000'000LL * bitsPerByte / (baud > 0 ? baud : 1));
  auto next = Clock::now();
  for (uint8_t byte : bytes) {
    std::this_thread::sleep_until(next);
    if (const int error = WriteAll(mMaster, &byte, 1); error != 0) {
      return error;
    }
    next += perByte;
  }
  // The last sleep lets the final byte's time pass too, so the call returns once every byte would
  // have left the line.
  std::this_thread::sleep_until(next);
  return 0;
}

std::vector<uint8_t> PtyPair::Read(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet,
                                   size_t max) {
  std::vector<uint8_t> bytes;
  if (mMaster < 0) {
    return bytes;
  }
  const auto deadline = Clock::now() + timeout;
  uint8_t chunk[256];
  while (bytes.size() < max) {
    // Only the first byte waits until the deadline. After it, each poll waits quiet, so a steady
    // stream keeps the read going past timeout until max.
    const int wait = bytes.empty() ? RemainingMs(deadline) : static_cast<int>(quiet.count());
    pollfd pfd{mMaster, POLLIN, 0};
    // A time-out, a poll failure or readiness without POLLIN, such as a lone hang-up, ends the
    // read with what has been collected.
    if (poll(&pfd, 1, wait) <= 0 || !(pfd.revents & POLLIN)) {
      break;
    }
    const ssize_t n = ::read(mMaster, chunk, std::min(sizeof chunk, max - bytes.size()));
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
      break;
    }
  }
  return bytes;
}

std::vector<uint8_t> PtyPair::ReadExactly(size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  const auto deadline = Clock::now() + timeout;
  uint8_t chunk[256];
  while (mMaster >= 0 && bytes.size() < count) {
    pollfd pfd{mMaster, POLLIN, 0};
    // Each poll gets only what remains of timeout, so fewer than count bytes come back once it
    // passes.
    if (poll(&pfd, 1, RemainingMs(deadline)) <= 0 || !(pfd.revents & POLLIN)) {
      break;
    }
    const ssize_t n = ::read(mMaster, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
      break;
    }
  }
  return bytes;
}

bool PtyPair::WaitSlaveReadable(std::chrono::milliseconds timeout) {
  if (mSlave < 0) {
    return false;
  }
  pollfd pfd{mSlave, POLLIN, 0};
  return poll(&pfd, 1, static_cast<int>(timeout.count())) > 0 && (pfd.revents & POLLIN);
}

int PtyPair::SlaveBaud() const {
  termios tio{};
  if (mSlave < 0 || tcgetattr(mSlave, &tio) != 0) {
    return 0;
  }
  return BaudOf(cfgetispeed(&tio));
}

int PtyPair::StopSlaveOutput(bool stop) {
  if (mSlave < 0) {
    return EBADF;
  }
  return tcflow(mSlave, stop ? TCOOFF : TCOON) == 0 ? 0 : errno;
}

void PtyPair::CloseMaster() {
  if (mMaster >= 0) {
    ::close(mMaster);
    // -1 marks the master closed, so a second call does nothing and IsOpen turns false.
    mMaster = -1;
  }
}

void PtyPair::Close() {
  CloseMaster();
  if (mSlave >= 0) {
    ::close(mSlave);
    mSlave = -1;
  }
  mSlavePath.clear();
}

} // namespace sk::serial
