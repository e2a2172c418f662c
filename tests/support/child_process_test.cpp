/*
 * Checks RunProcess and BackgroundProcess against small shell scripts stored at a path with a
 * space and a quote. Because of that path, each case also shows that arguments reach the program
 * without a shell. The RunProcess cases cover exit codes, separate and merged outputs, outputs
 * larger than a pipe holds, a signal, a time-out and a program that cannot start. The
 * BackgroundProcess cases cover reading line by line, Wait, Signal and Stop.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/common/test_support.h"

namespace sk::test {
namespace {

using namespace std::chrono_literals;

// A script at a path with a space and a quote, as a checkout or temporary folder may have.
std::string WriteScript(const std::string &body) {
  const std::filesystem::path folder = "a folder's name";
  // Each test writes into the same folder, and create_directories does not fail when an earlier
  // test already made it.
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = std::filesystem::absolute(folder / "the tool");
  WriteFileBytes(script, "#!/bin/sh\n" + body);
  ::chmod(script.c_str(), 0755);
  return script.string();
}

TEST(RunProcess, PassesArgumentsAsTheyAreAndKeepsBothOutputsAndTheExitCode) {
  // printf wraps each argument in <>, so an empty argument still shows as <> and a split one would
  // show as two pairs.
  const std::string tool = WriteScript("printf '<%s>' \"$@\"\necho complaint >&2\nexit 3\n");
  // A shell would change each of these: split at the space, open a quote, expand $HOME and end a
  // command at ;.
  const ProcessResult run = RunProcess({tool, "two words", "it's", "$HOME;", ""}, 60s);
  EXPECT_EQ(run.out, "<two words><it's><$HOME;><>");
  EXPECT_EQ(run.err, "complaint\n");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timedOut);
}

TEST(RunProcess, MergedOutputsKeepTheOrderTheyWereWrittenIn) {
  const std::string tool = WriteScript("echo one\necho two >&2\necho three\n");
  const ProcessResult run = RunProcess({tool}, 60s, ErrorOutput::Merged);
  EXPECT_EQ(run.out, "one\ntwo\nthree\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
}

// Both outputs well beyond a pipe's buffer: reading one to its end before the other would hang.
TEST(RunProcess, ReadsBothOutputsWhileTheProgramWrites) {
  // This writes 300000 bytes to standard output, then 300000 to standard error, then 300000 more
  // to output, so out ends with 600000 and err with 300000.
  const std::string tool =
      WriteScript("head -c 300000 /dev/zero\nhead -c 300000 /dev/zero >&2\nhead -c 300000 /dev/zero\n");
  const ProcessResult run = RunProcess({tool}, 120s);
  EXPECT_EQ(run.out.size(), 600000u);
  EXPECT_EQ(run.err.size(), 300000u);
  EXPECT_EQ(run.exitCode, 0);
}

TEST(RunProcess, ReportsTheSignalThatEndedTheProgram) {
  // $$ is the shell's own pid, so the shell kills itself; exitCode stays -1 because it did not end
  // by itself.
  const ProcessResult run = RunProcess({"/bin/sh", "-c", "kill -SEGV $$"}, 60s);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.signal, SIGSEGV);
  EXPECT_FALSE(run.timedOut);
}

// The name is found in PATH; the program is killed at the time-out and the result says so.
TEST(RunProcess, KillsAProgramThatOutlivesItsTimeOut) {
  // sleep has no slash, so PATH is searched; 200 ms runs out long before its 600 s.
  const ProcessResult run = RunProcess({"sleep", "600"}, 200ms);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_NE(run.err.find("sleep killed after the time-out of 200 ms"), std::string::npos) << run.err;
}

TEST(RunProcess, SaysWhyAProgramCouldNotBeStarted) {
  const ProcessResult run = RunProcess({"/no such folder/tool"}, 60s);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "cannot start /no such folder/tool: No such file or directory\n");
}

TEST(BackgroundProcess, HandsOverItsOutputLineByLineAndStopsOnRequest) {
  // exec makes sleep the process itself, so the SIGTERM from Stop ends it directly rather than a
  // shell waiting on a child.
  const std::string tool = WriteScript("echo starting\necho ready=1\nexec sleep 600\n");
  BackgroundProcess process({tool});
  ASSERT_TRUE(process.Started());
  EXPECT_EQ(process.WaitForLine("ready=", 60s), "ready=1");
  // The first wait already took the only ready= line the script writes, so this one finds nothing.
  EXPECT_EQ(process.WaitForLine("ready=", 100ms), std::nullopt) << "each line once";
  EXPECT_EQ(process.Stop(), -1) << "ended by SIGTERM";
  EXPECT_FALSE(process.Started());
}

TEST(BackgroundProcess, WaitGivesTheExitCodeAndAllItWroteOnBothOutputs) {
  const std::string tool = WriteScript("echo first\necho second >&2\nexit 4\n");
  // With Merged, the line the script sends to standard error lands in Output as well.
  BackgroundProcess process({tool}, ErrorOutput::Merged);
  EXPECT_EQ(process.Wait(60s), 4);
  EXPECT_EQ(process.Output(), "first\nsecond\n");
  EXPECT_FALSE(process.Started());
}

TEST(BackgroundProcess, ASignalReachesItAndWaitEndsWithoutKillingIt) {
  const std::string tool = WriteScript("trap 'exit 5' USR1\necho ready\nwhile :; do sleep 0.1; done\n");
  BackgroundProcess process({tool});
  ASSERT_EQ(process.WaitForLine("ready", 60s), "ready");
  // The short Wait runs out and returns -1 but leaves the script running, as Started then shows.
  EXPECT_EQ(process.Wait(100ms), -1) << "still running";
  EXPECT_TRUE(process.Started());
  process.Signal(SIGUSR1);
  EXPECT_EQ(process.Wait(60s), 5);
}

} // namespace
} // namespace sk::test
