#pragma once
// Child processes for the end-to-end tests: run one to its end with a time-out, or keep one running
// in the background and read its standard output.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sk::test {

struct ProcessResult {
  int exitCode = -1; // -1 when it did not end by itself
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs argv[0] (a path) in the current folder and collects both outputs; kills it after the time-out.
ProcessResult RunProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout);

class BackgroundProcess {
public:
  explicit BackgroundProcess(const std::vector<std::string> &argv);
  ~BackgroundProcess(); // SIGTERM, then SIGKILL when it does not end
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  bool Started() const { return pid_ > 0; }
  // The first line of standard output that begins with prefix, waiting up to the time-out.
  std::optional<std::string> WaitForLine(const std::string &prefix, std::chrono::milliseconds timeout);
  // Stops it (SIGTERM) and returns its exit code.
  int Stop();

private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string buffered_;
};

// kvb-sim (path `sim`) offering its port as COM99 with the parameters of `paramsFile` and the fault
// options given, once it has offered the port; nullptr (with a test failure) when it did not start or
// offered nothing. Its frames go out whole, so that a busy machine cannot cut them (see
// --whole-frames); a cut that a fault asks for still happens.
std::unique_ptr<BackgroundProcess> StartSimulatedController(const std::string &sim,
                                                            const std::string &paramsFile,
                                                            const std::vector<std::string> &faults = {});

} // namespace sk::test
