#pragma once
// Programs that tests start (kvb-sim, Servicekit) end with the test: a test that ctest kills on its
// time-out, or that crashes, takes them along instead of leaving them to hold a port and a folder.
#include <sys/types.h>

#include <string>
#include <vector>

namespace sk::test {

// The child's standard streams: a descriptor to put there, or -1 (standard input from /dev/null, the
// outputs the test's own).
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts argv[0] (a path) with argv; its pid, or -1. The child gets SIGKILL when the thread that started
// it ends (PR_SET_PDEATHSIG), so start it from the test's own thread and let that thread outlive it.
pid_t SpawnTiedToTest(const std::vector<std::string> &argv, const ChildStreams &streams = {});

} // namespace sk::test
