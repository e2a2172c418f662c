// kvb-sim as a program: offers its port, plays the bus, ends on a signal or after its duration.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/test_support.h"
#include "tests/sim_bus/slave_side.h"
#include "tests/support/child_process.h"

namespace sim::test {
namespace {

using namespace std::chrono_literals;

// Both byte sequences are compared exactly: against what the slave side reads, and against the hex
// text in the record.
const Bytes kToken = {0x10, 0x00, 0x30, 0x30, 0x04};
const Bytes kRequest14 = {0x10, 0x14, 0x01, 0x15, 0x04};

// kvb-sim with the options given, its standard error read with its output.
class SimProcess : public sk::test::BackgroundProcess {
public:
  // Standard error is merged into the output, so usage and error text show up in Output() and in
  // the first-line wait.
  explicit SimProcess(std::vector<std::string> args)
      : BackgroundProcess(WithProgram(std::move(args)), sk::test::ErrorOutput::Merged) {
    EXPECT_TRUE(Started());
  }

  // The first line of output; empty when none came in time.
  std::string FirstLine(std::chrono::milliseconds timeout = 10s) {
    return WaitForLine("", timeout).value_or("");
  }
  int Wait(std::chrono::milliseconds timeout = 10s) { return BackgroundProcess::Wait(timeout); }

private:
  // Puts the simulator's path in front as the program to run; the given options follow unchanged.
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(SK_BINARY_DIR) + "/sim/kvb-sim");
    return args;
  }
};

// Returns the text after the first '='. A line without '=' gives npos + 1, which wraps to 0, so
// the whole line is returned.
std::string PathOf(const std::string &portLine) {
  return portLine.substr(portLine.find('=') + 1);
}

// The ini file is removed first so its content can be checked exactly. The first output line,
// "COM42=/dev/pts/…", must also be the file's only entry. The slave side is closed by its scope
// before SIGTERM, after which the file keeps only its section header.
TEST(KvbSim, OffersItsPortPlaysTheBusAndWithdrawsTheOfferAtSigterm) {
  std::filesystem::remove("KVB_PORTS.ini");
  SimProcess sim({"--port", "COM42", "--record", "frames.txt"});
  const std::string line = sim.FirstLine();
  ASSERT_EQ(line.rfind("COM42=/dev/pts/", 0), 0u) << sim.Output();
  EXPECT_EQ(sk::test::ReadFileBytes("KVB_PORTS.ini"), "[PORTS]\n" + line + "\n");
  {
    SlaveSide slave(PathOf(line));
    EXPECT_TRUE(Contains(slave.ReadUntil(ContainsSequence(kToken), 2s), kToken));
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0) << sim.Output();
  EXPECT_EQ(sk::test::ReadFileBytes("KVB_PORTS.ini"), "[PORTS]\n");
  const std::string record = sk::test::ReadFileBytes("frames.txt");
  EXPECT_NE(record.find("-> token"), std::string::npos) << record;
  EXPECT_NE(record.find("10 00 30 30 04"), std::string::npos) << record;
}

// With --print-only no ini file is written. With --duration the simulator ends by itself and exits
// 0 without a signal. The answer to the request carries the 2 data bytes set by --answer-length.
TEST(KvbSim, RunsForItsDurationAndAnswersLikeTheLibrarysPeer) {
  std::filesystem::remove("KVB_PORTS.ini");
  SimProcess sim({"--bus", "silent", "--print-only", "--answer-length", "2", "--duration", "1.5"});
  const std::string line = sim.FirstLine();
  ASSERT_EQ(line.rfind("COM99=/dev/pts/", 0), 0u) << sim.Output();
  EXPECT_FALSE(std::filesystem::exists("KVB_PORTS.ini"));
  {
    SlaveSide slave(PathOf(line));
    slave.Write(kRequest14);
    const Bytes reply = {0x02, 0x04, 0x04, 0x02, 0x14, 0x01, 0x00, 0x01, 0x16, 0x04};
    EXPECT_EQ(slave.ReadUntil([&](const Bytes &b) { return b.size() >= reply.size(); }, 2s), reply);
  }
  EXPECT_EQ(sim.Wait(), 0) << sim.Output();
}

// After the simulator drops the line, reading on the slave side must record a nonzero error within
// 3 s. The simulator still ends with 0 on SIGINT.
TEST(KvbSim, DroppedLineFailsTheReader) {
  SimProcess sim({"--print-only", "--drop-after", "300"});
  const std::string line = sim.FirstLine();
  ASSERT_EQ(line.rfind("COM99=", 0), 0u) << sim.Output();
  SlaveSide slave(PathOf(line));
  slave.Collect(3s);
  EXPECT_NE(slave.lastError, 0);
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

// The pdef values are padded with spaces in the file. The reply must still contain the plain
// digits "4711" of parameter 0001, plus the header bytes of reply number 1.
TEST(KvbSim, ControllerServesTheParametersOfAParameterFile) {
  sk::test::WriteFileBytes("params.xml",
                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                           "<parameterlist version=\"V1\" editor=\"e\" serial=\"1\" date=\"d\">\n"
                           "  <parameter   ncode = \"0001\"   pdef = \"   4711\" />\n"
                           "  <parameter   ncode = \"0002\"   pdef = \"     12\" />\n"
                           "</parameterlist>\n");
  SimProcess sim({"--bus", "silent", "--print-only", "--params", "params.xml"});
  const std::string line = sim.FirstLine();
  ASSERT_EQ(line.rfind("COM99=/dev/pts/", 0), 0u) << sim.Output();
  SlaveSide slave(PathOf(line));
  for (const Bytes &request : {Bytes{0x10, 0x03, 0x01, 0x04, 0x04}, Bytes{0x10, 0x13, 0x01, 0x14, 0x04}}) {
    slave.Write(request); // parametrisation mode, start of the list: acknowledged
    EXPECT_EQ(slave.ReadUntil([](const Bytes &b) { return !b.empty(); }, 2s), Bytes{0x06});
  }
  slave.Write(kRequest14);
  const Bytes value = {'4', '7', '1', '1'};
  const auto reply = slave.ReadUntil(ContainsSequence(value), 2s);
  EXPECT_TRUE(Contains(reply, Bytes{0x14, 0x01, 0x01, 0x00})) << reply.size(); // the reply, number 1
  EXPECT_TRUE(Contains(reply, value));
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

// A controller may hold a value longer than a parameter file can: --value serves one of any length,
// over the set's own value or as a parameter of its own.
TEST(KvbSim, ValueOptionsServeValuesOfAnyLength) {
  SimProcess sim(
      {"--bus", "silent", "--print-only", "--value", "0002=123456789012345", "--value", "0003=abc"});
  const std::string line = sim.FirstLine();
  ASSERT_EQ(line.rfind("COM99=/dev/pts/", 0), 0u) << sim.Output();
  SlaveSide slave(PathOf(line));
  const Bytes enterParametrisation = {0x10, 0x03, 0x01, 0x04, 0x04};
  const Bytes jumpToP2 = {0x02, 0x04, 0x04, 0x02, 0x12, 0x01, 0x02, 0x00, 0x15, 0x04};
  for (const Bytes &request : {enterParametrisation, jumpToP2}) {
    slave.Write(request);
    ASSERT_EQ(slave.ReadUntil([](const Bytes &b) { return !b.empty(); }, 2s), Bytes{0x06});
  }
  for (const Bytes &value : {Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5'},
                             Bytes{'a', 'b', 'c'}}) {
    slave.Write(kRequest14);
    const auto reply = slave.ReadUntil(ContainsSequence(value), 2s);
    EXPECT_TRUE(Contains(reply, value)) << reply.size();
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

// True once the process is gone or a zombie (its new parent may not reap it at once).
bool Ended(pid_t pid) {
  const std::string stat = sk::test::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// A test that ctest kills on its time-out takes the simulator it started along.
TEST(KvbSim, EndsWithTheTestThatStartedIt) {
  // O_CLOEXEC keeps the pipe ends out of the spawned simulator. The forked child spawns the
  // simulator tied to itself, sends its pid through the pipe and then waits in pause() until it is
  // killed.
  int pidPipe[2];
  ASSERT_EQ(pipe2(pidPipe, O_CLOEXEC), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    const pid_t sim =
        sk::test::SpawnTiedToTest({std::string(SK_BINARY_DIR) + "/sim/kvb-sim", "--print-only"});
    (void)!write(pidPipe[1], &sim, sizeof sim);
    pause();
    _exit(0);
  }
  // The parent closes its write end, so the read returns short instead of blocking if the child
  // dies before writing.
  close(pidPipe[1]);
  pid_t sim = -1;
  ASSERT_EQ(read(pidPipe[0], &sim, sizeof sim), static_cast<ssize_t>(sizeof sim));
  close(pidPipe[0]);
  ASSERT_GT(sim, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(Ended(sim)) << "the simulator did not start";
  // SIGKILL gives the child no chance to clean up, so only the tie made at spawn can end the
  // simulator. The test polls for up to 10 s, then kills the simulator itself if it is still
  // there, so no process outlives the test.
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  const auto end = BusClock::now() + 10s;
  while (!Ended(sim) && BusClock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  const bool ended = Ended(sim);
  if (!ended) {
    kill(sim, SIGKILL);
  }
  EXPECT_TRUE(ended);
}

// A parameter file that cannot be read ends start-up with exit code 2, and the message names the
// file.
TEST(KvbSim, UnreadableParameterFileEndsTheStart) {
  SimProcess sim({"--print-only", "--params", "missing.xml"});
  EXPECT_EQ(sim.Wait(), 2);
  EXPECT_NE(sim.Output().find("cannot read the parameter file missing.xml"), std::string::npos)
      << sim.Output();
}

// An invalid --bus value also exits with 2, printing the error and the usage text.
TEST(KvbSim, BadOptionEndsWithUsage) {
  SimProcess sim({"--bus", "ring"});
  EXPECT_EQ(sim.Wait(), 2);
  EXPECT_NE(sim.Output().find("invalid value for --bus: ring"), std::string::npos) << sim.Output();
  EXPECT_NE(sim.Output().find("Usage: kvb-sim"), std::string::npos);
}

} // namespace
} // namespace sim::test
