/*
 * Starts a program in a forked child with chosen standard streams and has the kernel send it
 * SIGKILL when the starting thread ends; the child exits with 127 when setup or exec fails.
 */
#include "tests/common/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

namespace sk::test {

pid_t SpawnTiedToTest(const std::vector<std::string> &argv, const ChildStreams &streams) {
  if (argv.empty()) {
    return -1;
  }
  // Built before fork, because the child may only make async-signal-safe calls and so must not
  // allocate.
  std::vector<char *> pointers;
  for (const auto &argument : argv) {
    pointers.push_back(const_cast<char *>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  const int devNull = streams.in < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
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
    ::execve(pointers[0], pointers.data(), environ);
    ::_exit(127);
  }
  // The child holds its own copy, so the parent's copy is closed here.
  if (devNull >= 0) {
    ::close(devNull);
  }
  return pid;
}

} // namespace sk::test
