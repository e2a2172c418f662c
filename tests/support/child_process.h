#pragma once
// Programs that tests run: a tool or Servicekit run to its end with its outputs, or kvb-sim kept running
// in the background. Arguments go to the program as they are, no shell between, so paths with spaces or
// quotes need no quoting. Every child ends with the test: a test that ctest kills on its time-out, or
// that crashes, takes them along instead of leaving them to hold a port and a folder.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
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

// Starts argv[0] (a path, or a name looked up in PATH) with argv; its pid, or -1 with errno saying why
// it could not be started. The child gets SIGKILL when the thread that started it ends
// (PR_SET_PDEATHSIG), so start it from the test's own thread and let that thread outlive it.
pid_t SpawnTiedToTest(const std::vector<std::string> &argv, const ChildStreams &streams = {});

struct ProcessResult {
  int exitCode = -1; // -1 when it did not end by itself
  int signal = 0;    // the signal that ended it, if one did
  bool timedOut = false;
  std::string out;
  std::string err; // also says why the program could not be started, or that it was killed
};

void PrintTo(const ProcessResult &result, std::ostream *os);

enum class ErrorOutput {
  Separate, // into ProcessResult::err
  Merged,   // into ProcessResult::out, in the order the program wrote it
};

// Runs argv to its end and collects both outputs; kills it once the time-out has passed.
ProcessResult RunProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout,
                         ErrorOutput errorOutput = ErrorOutput::Separate);

class BackgroundProcess {
public:
  // With ErrorOutput::Separate its standard error stays the test's own.
  explicit BackgroundProcess(const std::vector<std::string> &argv,
                             ErrorOutput errorOutput = ErrorOutput::Separate);
  ~BackgroundProcess(); // SIGTERM, then SIGKILL when it does not end
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  bool Started() const { return mPid > 0; }
  // The first line of standard output that begins with prefix, waiting up to the time-out.
  std::optional<std::string> WaitForLine(const std::string &prefix, std::chrono::milliseconds timeout);
  // All it has written that was read so far.
  const std::string &Output() const { return mOutput; }
  void Signal(int signal);
  // Waits for it to end by itself, reading what it writes meanwhile; its exit code, or -1 when a signal
  // ended it or it did not end in time (it then keeps running).
  int Wait(std::chrono::milliseconds timeout);
  // Stops it (SIGTERM) and returns its exit code.
  int Stop();

private:
  enum class Pulled { Data, Nothing, Ended };
  // Reads what comes within the time.
  Pulled Pull(int timeoutMs);

  pid_t mPid = -1;
  int mOutFd = -1;
  std::string mBuffered; // read, not yet taken by WaitForLine
  std::string mOutput;
};

} // namespace sk::test
