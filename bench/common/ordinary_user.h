#pragma once
// The benchmarks' ordinary-user mode: the calling thread, and every thread it starts from now on, gives
// up CAP_SYS_NICE and any real-time allowance (as a technician's account has none), and a busy loop runs
// on every core beside the benchmark. Threads started earlier (the simulated stations, which stand for
// the other stations' hardware) keep their priority, so the line keeps a real bus's timing.
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {

// True when the thread can no longer ask for real-time scheduling.
inline bool DropRealTime() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_RTPRIO, &none);
  prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  const auto index = CAP_TO_INDEX(CAP_SYS_NICE);
  const auto mask = CAP_TO_MASK(CAP_SYS_NICE);
  data[index].effective &= ~mask;
  data[index].permitted &= ~mask;
  data[index].inheritable &= ~mask;
  return syscall(SYS_capset, &header, data) == 0;
}

// One spinning thread per core (times perCore) at normal priority, in a process of their own so that
// the benchmark's own CPU figures stay its own; for as long as this lives. Made before the benchmark
// starts threads of its own.
class BusyLoops {
public:
  explicit BusyLoops(unsigned perCore = 1)
      : mCount(std::max(1u, std::thread::hardware_concurrency()) * perCore) {
    mChild = fork();
    if (mChild == 0) {
      std::vector<std::thread> threads;
      for (unsigned i = 1; i < mCount; ++i) {
        threads.emplace_back(Spin);
      }
      Spin();
    }
  }
  ~BusyLoops() {
    if (mChild > 0) {
      kill(mChild, SIGKILL);
      waitpid(mChild, nullptr, 0);
    }
  }
  BusyLoops(const BusyLoops &) = delete;
  BusyLoops &operator=(const BusyLoops &) = delete;
  unsigned Count() const { return mCount; }

private:
  [[noreturn]] static void Spin() {
    volatile unsigned long spin = 0;
    while (true) {
      spin = spin + 1;
    }
  }

  unsigned mCount;
  pid_t mChild = -1;
};

// Runs body in a thread that has given up real-time scheduling first, so every thread it starts (a
// port thread) runs as an ordinary user's would.
template <typename Body> void AsOrdinaryUser(Body body) {
  std::thread([&body] {
    if (!DropRealTime()) {
      std::perror("dropping CAP_SYS_NICE");
    }
    body();
  }).join();
}

// The turns on a slave bus as the peer recorded them: the library's frames that began outside the
// hand-over window (more than limitMs after the token's first byte, or with no token before them), and the
// tokens between the library's first and last frame that carried none of its frames.
struct LineEvent {
  double ms;         // the frame's first byte, in the peer's time
  bool token;        // the master's hand-over token
  bool libraryFrame; // a frame the library wrote
};

struct Turns {
  size_t frames = 0;
  size_t outOfTurn = 0;
  size_t unusedTokens = 0;
};

inline Turns CountTurns(const std::vector<LineEvent> &events, double limitMs) {
  Turns turns;
  double tokenMs = -1;
  bool tokenUsed = true;
  size_t unusedSinceFrame = 0;
  for (const LineEvent &e : events) {
    if (e.token) {
      if (!tokenUsed && turns.frames > 0) {
        ++unusedSinceFrame;
      }
      tokenMs = e.ms;
      tokenUsed = false;
    } else if (e.libraryFrame) {
      ++turns.frames;
      turns.outOfTurn += (tokenMs < 0 || tokenUsed || e.ms - tokenMs > limitMs) ? 1 : 0;
      tokenUsed = true;
      turns.unusedTokens += unusedSinceFrame; // only those between two of the library's frames
      unusedSinceFrame = 0;
    }
  }
  return turns;
}

// The busy loops per core of the ordinary-user mode: BENCH_BUSY_PER_CORE, 1 when unset.
inline unsigned BusyLoopsPerCore() {
  const char *text = std::getenv("BENCH_BUSY_PER_CORE");
  const int perCore = text != nullptr ? std::atoi(text) : 1;
  return static_cast<unsigned>(std::clamp(perCore, 1, 8));
}

// "--ordinary-user" among the arguments.
inline bool OrdinaryUserAsked(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ordinary-user") == 0) {
      return true;
    }
  }
  return false;
}

} // namespace bench
