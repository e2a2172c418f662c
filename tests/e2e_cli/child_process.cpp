/*
 * Runs child processes for the end-to-end tests through SpawnTiedToTest and reads their outputs
 * through pipes. RunProcess polls both pipes until each reaches end of file or the deadline
 * passes, then reaps the child with WaitWithKill under that same deadline. BackgroundProcess keeps
 * the stdout pipe open and buffers it, so WaitForLine can be called again and again. Stop, which
 * the destructor also runs, ends the child with SIGTERM and falls back to SIGKILL.
 */
#include "tests/e2e_cli/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "tests/common/child_spawn.h"

namespace sk::test {

namespace {

using Clock = std::chrono::steady_clock;

// stdout and stderr on pipes (stderr may be -1: inherited); stdin is /dev/null.
pid_t Spawn(const std::vector<std::string> &argv, int outWrite, int errWrite) {
  return SpawnTiedToTest(argv, ChildStreams{-1, outWrite, errWrite});
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // Shell-style code: a child killed by SIGKILL (9) gives 137, and a stopped or other status gives
  // -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Polls every 5 ms instead of blocking so the deadline can be enforced. Once it passes, the child
// is killed and reaped, killed is set and -1 is returned.
int WaitWithKill(pid_t pid, Clock::time_point deadline, bool &killed) {
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return ExitCodeOf(status);
    }
    if (done < 0 && errno != EINTR) {
      return -1;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(5000);
  }
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout) {
  ProcessResult result;
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
    return result;
  }
  const pid_t pid = Spawn(argv, out[1], err[1]);
  // The parent must drop its write ends, or the pipes would never reach end of file after the
  // child exits.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  const auto deadline = Clock::now() + timeout;
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  std::array<std::string *, 2> sinks{&result.out, &result.err};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The millisecond count truncates, so 0.7 ms left becomes 0; the +1 keeps poll from returning
    // at once and spinning.
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) {
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto &fd : fds) {
    if (fd.fd >= 0) {
      close(fd.fd);
    }
  }
  // Uses the same deadline, so a child still alive after its output window is killed at the first
  // check that finds it running.
  result.exitCode = WaitWithKill(pid, deadline, result.timedOut);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv) {
  std::array<int, 2> out{};
  if (pipe2(out.data(), O_CLOEXEC) != 0) {
    return;
  }
  pid_ = Spawn(argv, out[1], -1);
  close(out[1]);
  outFd_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
}

std::optional<std::string> BackgroundProcess::WaitForLine(const std::string &prefix,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Lines that do not start with prefix are dropped; an unterminated tail stays buffered for the
    // next call.
    for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (line.starts_with(prefix)) {
        return line;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (outFd_ < 0 || left.count() <= 0) {
      return std::nullopt;
    }
    pollfd fd{outFd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[1024];
    const ssize_t n = read(outFd_, buffer, sizeof buffer);
    // On end of file or error the descriptor is marked closed; the next pass returns a matching
    // complete line if one is buffered, else nullopt.
    if (n <= 0) {
      close(outFd_);
      outFd_ = -1;
      continue;
    }
    buffered_.append(buffer, static_cast<std::size_t>(n));
  }
}

int BackgroundProcess::Stop() {
  int code = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool killed = false;
    // Gives ten seconds for a clean exit after SIGTERM before WaitWithKill resorts to SIGKILL.
    code = WaitWithKill(pid_, Clock::now() + std::chrono::seconds(10), killed);
    pid_ = -1;
  }
  if (outFd_ >= 0) {
    close(outFd_);
    outFd_ = -1;
  }
  return code;
}

std::unique_ptr<BackgroundProcess> StartSimulatedController(const std::string &sim,
                                                            const std::string &paramsFile,
                                                            const std::vector<std::string> &faults) {
  std::vector<std::string> argv{sim, "--port", "COM99", "--params", paramsFile, "--whole-frames"};
  argv.insert(argv.end(), faults.begin(), faults.end());
  auto process = std::make_unique<BackgroundProcess>(argv);
  if (!process->Started()) {
    ADD_FAILURE() << "kvb-sim did not start";
    return nullptr;
  }
  if (!process->WaitForLine("COM99=", std::chrono::seconds(20))) {
    ADD_FAILURE() << "kvb-sim offered no port";
    return nullptr;
  }
  return process;
}

} // namespace sk::test
