// Start-up of the command line: the wall time of `Servicekit --version` and the shared libraries it
// loads, and the time `Servicekit --ctrlinfo --comport <pty>` takes until it opens its port (seen by
// inotify on the pseudo-terminal), each beside a program that does nothing. Usage:
// bench_startup [Servicekit [runs]].
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (const auto &setting : env) {
      putenv(const_cast<char *>(setting.c_str()));
    }
    std::vector<char *> args;
    for (const auto &a : argv) {
      args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

double RunMs(const std::vector<std::string> &argv) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv);
  int status = 0;
  waitpid(pid, &status, 0);
  return Ms(Clock::now() - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The shared objects the dynamic loader maps for the program, as it lists them without running it.
std::vector<std::string> LoadedLibraries(const std::string &program) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    execl(program.c_str(), program.c_str(), "--version", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  waitpid(pid, nullptr, 0);
  std::vector<std::string> libraries;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find('/') != std::string::npos) { // the kernel's vdso has no file
      const std::size_t first = line.find_first_not_of(" \t");
      libraries.push_back(line.substr(first, line.find(' ', first) - first));
    }
    at = end + 1;
  }
  return libraries;
}

// Time from the start of the program until it opens the pseudo-terminal; it is then ended.
double MsUntilPortOpens(const std::vector<std::string> &argvWithoutPort) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return -1;
  }
  const std::string slave = ptsname(master);
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, slave.c_str(), IN_OPEN);
  std::vector<std::string> argv = argvWithoutPort;
  argv.push_back(slave);
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv);
  pollfd event{watch, POLLIN, 0};
  const bool opened = poll(&event, 1, 10000) == 1;
  const double ms = Ms(Clock::now() - start);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(watch);
  close(master);
  return opened ? ms : -1;
}

} // namespace

int main(int argc, char **argv) {
  char resolved[PATH_MAX];
  const std::string given = argc > 1 ? argv[1] : std::string(SK_BINARY_DIR) + "/shell/Servicekit";
  // Absolute: the runs happen in a folder of their own.
  const std::string servicekit = realpath(given.c_str(), resolved) != nullptr ? resolved : given;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::string nothing = std::string(SK_BINARY_DIR) + "/bench/startup/bench_do_nothing";
  // A folder of its own, so that no settings or port list of the caller's folder take part.
  char folder[] = "/tmp/bench-startup-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    std::perror("bench_startup: temporary folder");
    return 1;
  }
  std::vector<double> version, idle, ctrlinfo;
  for (int i = 0; i < runs; ++i) {
    idle.push_back(RunMs({nothing}));
    version.push_back(RunMs({servicekit, "--version"}));
    ctrlinfo.push_back(MsUntilPortOpens({servicekit, "--quiet", "--ctrlinfo", "--comport"}));
  }
  const auto libraries = LoadedLibraries(servicekit);
  const auto idleLibraries = LoadedLibraries(nothing);
  std::printf("median of %d runs\n", runs);
  std::printf("do-nothing program             %7.2f ms   %zu shared libraries\n", Median(idle),
              idleLibraries.size());
  std::printf("Servicekit --version           %7.2f ms   %zu shared libraries\n", Median(version),
              libraries.size());
  std::printf("Servicekit --ctrlinfo to open  %7.2f ms\n", Median(ctrlinfo));
  for (const auto &library : libraries) {
    std::printf("  %s\n", library.c_str());
  }
  if (chdir("/") == 0) {
    rmdir(folder); // the traces and settings of a run stay out of it: it is empty
  }
  return 0;
}
