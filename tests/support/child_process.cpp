/*
 * Starts child processes for tests with fork and execve and collects what they print.
 * SpawnTiedToTest does the common part: it resolves the program along PATH before the fork, makes
 * the child receive SIGKILL if the test process dies, redirects its streams, and reports a failed
 * exec back through a close-on-exec pipe. RunProcess polls the child's output pipes until both
 * close or a deadline passes, then reaps the child, killing it at the deadline. BackgroundProcess
 * keeps a child running, buffers its output for WaitForLine, and Stop ends it with SIGTERM and,
 * after ten seconds, SIGKILL.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The child is given the test process's own environment through execve.
extern char **environ;

namespace sk::test {

namespace {

using Clock = std::chrono::steady_clock;

// Looked up before the fork: the child may only make async-signal-safe calls.
std::string ProgramPath(const std::string &program) {
  // A name with a slash is used as a path unchanged, as execvp does.
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const char *path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    // An empty entry in PATH stands for the current folder.
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  // When nothing is found, the bare name is returned; execve then fails, and its errno reaches the
  // caller through the failure pipe.
  return program;
}

// exitCode stays -1 unless the process exited normally, and signal stays 0 unless a signal ended
// it.
struct Ending {
  int exitCode = -1;
  int signal = 0;
};

// For example, exit(3) gives {3, 0}, and a SIGKILL gives {-1, 9}.
Ending EndingOf(int status) {
  if (WIFEXITED(status)) {
    return {WEXITSTATUS(status), 0};
  }
  return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Polls every 5 ms instead of blocking, so that the deadline is kept. At the deadline it sends
// SIGKILL, marks killed, and reaps with a blocking wait. A waitpid error other than EINTR returns
// {-1, 0}.
Ending WaitWithKill(pid_t pid, Clock::time_point deadline, bool &killed) {
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return EndingOf(status);
    }
    if (done < 0 && errno != EINTR) {
      return {};
    }
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return EndingOf(status);
    }
    ::usleep(5000);
  }
}

// Each closed end is set to -1, so a later call skips it.
void CloseBoth(std::array<int, 2> &pipe) {
  for (int &fd : pipe) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
}

} // namespace

// Returns the child's pid, or -1 with errno set, whether the fork, the pipe or the exec failed.
pid_t SpawnTiedToTest(const std::vector<std::string> &argv, const ChildStreams &streams) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  const std::string program = ProgramPath(argv[0]);
  std::vector<char *> pointers;
  for (const auto &argument : argv) {
    pointers.push_back(const_cast<char *>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  // The child writes its errno here when exec fails; the pipe closes unread when exec succeeds.
  std::array<int, 2> failure{-1, -1};
  // Close-on-exec on both ends means a successful exec closes the child's write end, and the
  // parent's read then returns 0 bytes.
  if (::pipe2(failure.data(), O_CLOEXEC) != 0) {
    return -1;
  }
  // Without a stdin stream the child gets /dev/null, opened before the fork. dup2 gives the copy
  // on STDIN no close-on-exec flag, while the original closes at exec.
  const int devNull = streams.in < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  // The parent's pid is taken before the fork: if the test ended before prctl took effect, getppid
  // no longer matches it and the child exits.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the test may run threads.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(127); // the test is gone already
    }
    const int in = streams.in >= 0 ? streams.in : devNull;
    if ((in >= 0 && ::dup2(in, STDIN_FILENO) < 0) ||
        (streams.out >= 0 && ::dup2(streams.out, STDOUT_FILENO) < 0) ||
        (streams.err >= 0 && ::dup2(streams.err, STDERR_FILENO) < 0)) {
      ::_exit(127);
    }
    ::execve(program.c_str(), pointers.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  // errno is saved at once, because the close calls below may change it.
  const int forkError = errno;
  if (devNull >= 0) {
    ::close(devNull);
  }
  ::close(failure[1]);
  if (pid < 0) {
    ::close(failure[0]);
    errno = forkError;
    return -1;
  }
  int error = 0;
  ssize_t got = 0;
  // Blocks until the child either execs (0 bytes read) or writes its errno (4 bytes). A read
  // interrupted by a signal is retried.
  while ((got = ::read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  // The exec failed: the child is reaped so it leaves no zombie, and its errno is passed on.
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

// A PrintTo overload is the hook googletest uses to print a value, so a failed assertion on a
// ProcessResult shows how the process ended and both of its outputs.
void PrintTo(const ProcessResult &result, std::ostream *os) {
  if (result.timedOut) {
    *os << "killed at the time-out";
  } else if (result.signal != 0) {
    *os << "ended by signal " << result.signal << " (" << ::strsignal(result.signal) << ")";
  } else {
    *os << "exit code " << result.exitCode;
  }
  *os << "\n--- standard output:\n" << result.out << "\n--- standard error:\n" << result.err;
}

ProcessResult RunProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout,
                         ErrorOutput errorOutput) {
  ProcessResult result;
  const std::string name = argv.empty() ? std::string() : argv[0];
  // Messages about failures go to err, or to out when the two streams are merged.
  std::string &complaints = errorOutput == ErrorOutput::Separate ? result.err : result.out;
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0 ||
      (errorOutput == ErrorOutput::Separate && ::pipe2(err.data(), O_CLOEXEC) != 0)) {
    complaints = "cannot make a pipe for " + name + ": " + std::strerror(errno) + "\n";
    CloseBoth(out);
    return result;
  }
  // When merged, stderr writes into the same pipe as stdout, and err stays at -1.
  const int errWrite = errorOutput == ErrorOutput::Separate ? err[1] : out[1];
  const pid_t pid = SpawnTiedToTest(argv, ChildStreams{-1, out[1], errWrite});
  // Saved before the close calls below can change errno.
  const int spawnError = errno;
  ::close(out[1]);
  out[1] = -1;
  if (err[1] >= 0) {
    ::close(err[1]);
    err[1] = -1;
  }
  if (pid < 0) {
    CloseBoth(out);
    CloseBoth(err);
    complaints = "cannot start " + name + ": " + std::strerror(spawnError) + "\n";
    return result;
  }
  const auto deadline = Clock::now() + timeout;
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  std::array<std::string *, 2> sinks{&result.out, &result.err};
  // The number of read ends still open; the loop stops when it reaches zero or at the deadline.
  int open = err[0] >= 0 ? 2 : 1;
  std::vector<char> buffer(65536); // a pipe's capacity: a workbook's sheet comes in few reads
  while (open > 0 && Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The +1 keeps a truncated remainder below 1 ms from becoming a zero time-out that returns at
    // once. Entries whose fd is -1 are ignored by poll.
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) {
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      // A hang-up also sets revents; the read then returns 0 and that stream is closed.
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto &fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  // The same deadline applies: a child that closed its output but has not exited is killed when
  // the time is up, or at once if it already is.
  const Ending ending = WaitWithKill(pid, deadline, result.timedOut);
  result.exitCode = ending.exitCode;
  result.signal = ending.signal;
  if (result.timedOut) {
    // The kill is noted in the output, so a failing test shows it.
    complaints += "[" + name + " killed after the time-out of " + std::to_string(timeout.count()) + " ms]\n";
  }
  return result;
}

// stdout goes to a pipe that Pull reads; stderr shares that pipe when merged, and with -1 it is
// not redirected.
BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv, ErrorOutput errorOutput) {
  std::array<int, 2> out{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) {
    return;
  }
  mPid = SpawnTiedToTest(argv, ChildStreams{-1, out[1], errorOutput == ErrorOutput::Merged ? out[1] : -1});
  ::close(out[1]);
  mOutFd = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
}

// Returns Ended once the pipe is closed, Nothing on a time-out or an interrupted read, and Data
// after appending to both buffers. mBuffered is consumed by WaitForLine, while mOutput keeps
// everything.
BackgroundProcess::Pulled BackgroundProcess::Pull(int timeoutMs) {
  if (mOutFd < 0) {
    return Pulled::Ended;
  }
  pollfd fd{mOutFd, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) {
    return Pulled::Nothing;
  }
  char buffer[4096];
  const ssize_t n = ::read(mOutFd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) {
    return Pulled::Nothing;
  }
  if (n <= 0) {
    ::close(mOutFd);
    mOutFd = -1;
    return Pulled::Ended;
  }
  mBuffered.append(buffer, static_cast<std::size_t>(n));
  mOutput.append(buffer, static_cast<std::size_t>(n));
  return Pulled::Data;
}

// Complete lines already buffered are checked first, and those without the prefix are dropped. A
// partial line stays in the buffer until its newline arrives. For example, with the buffer
// "a\nready 1\npart" and the prefix "ready", it returns "ready 1" and leaves "part". It returns
// nullopt when the deadline passes or the output has ended.
std::optional<std::string> BackgroundProcess::WaitForLine(const std::string &prefix,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    for (std::size_t end; (end = mBuffered.find('\n')) != std::string::npos;) {
      std::string line = mBuffered.substr(0, end);
      mBuffered.erase(0, end + 1);
      if (line.starts_with(prefix)) {
        return line;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (mOutFd < 0 || left.count() <= 0) {
      return std::nullopt;
    }
    Pull(static_cast<int>(left.count()));
  }
}

void BackgroundProcess::Signal(int signal) {
  // The guard keeps kill away from 0 and -1, which would signal other processes.
  if (mPid > 0) {
    ::kill(mPid, signal);
  }
}

// Returns the exit code, or -1 on a time-out, on an error or when a signal ended the child. The
// output is drained every 10 ms meanwhile, so a child cannot block on a full pipe.
int BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (mPid > 0) {
    int status = 0;
    const pid_t done = ::waitpid(mPid, &status, WNOHANG);
    if (done == mPid) {
      mPid = -1;
      // What it wrote before it ended; a child of its own may hold the pipe open, so no wait for its end.
      while (Pull(0) == Pulled::Data) {
      }
      return EndingOf(status).exitCode;
    }
    // On a time-out mPid is kept, so Stop can still end the child.
    if ((done < 0 && errno != EINTR) || Clock::now() >= deadline) {
      return -1;
    }
    // Once the pipe has ended, Pull returns at once, so the sleep keeps this loop from spinning.
    if (Pull(10) == Pulled::Ended) {
      ::usleep(10000);
    }
  }
  return -1;
}

// Sends SIGTERM and allows ten seconds before SIGKILL, closes the output pipe, and returns the
// exit code or -1. Because mPid and mOutFd are reset, a later call, such as the one from the
// destructor, does nothing and returns -1.
int BackgroundProcess::Stop() {
  int code = -1;
  if (mPid > 0) {
    ::kill(mPid, SIGTERM);
    bool killed = false;
    code = WaitWithKill(mPid, Clock::now() + std::chrono::seconds(10), killed).exitCode;
    mPid = -1;
  }
  if (mOutFd >= 0) {
    ::close(mOutFd);
    mOutFd = -1;
  }
  return code;
}

} // namespace sk::test
