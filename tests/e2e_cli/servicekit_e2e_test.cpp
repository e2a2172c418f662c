// Servicekit from the command line against the simulated controller of kvb-sim, which offers its
// pseudo-terminal as COM99 in KVB_PORTS.ini of the test's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/support/simulated_controller.h"

namespace {

using namespace std::chrono_literals;
using sk::test::ProcessResult;

const std::string kServicekit = std::string(SK_BINARY_DIR) + "/shell/Servicekit";
const std::string kSim = std::string(SK_BINARY_DIR) + "/sim/kvb-sim";
const std::string &kVersion = sk::test::kSimulatedVersion;
const std::string &kControllerParameters = sk::test::kSimulatedParameters;

std::size_t CountParameters(const std::string &text) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find("<parameter ", at)) != std::string::npos; ++at) {
    ++n;
  }
  return n;
}

class ServicekitOverSim : public ::testing::Test {
protected:
  void SetUp() override {
    sk::test::WriteFileBytes("controller.xml", kControllerParameters);
    sim_ = sk::test::StartSimulatedController(kSim, "controller.xml");
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override { sim_.reset(); }

  ProcessResult Run(std::vector<std::string> arguments, int expectedExitCode) {
    arguments.insert(arguments.begin(), kServicekit);
    return sk::test::RunUntilExitCode(arguments, expectedExitCode);
  }

  std::unique_ptr<sk::test::BackgroundProcess> sim_;
};

TEST_F(ServicekitOverSim, ControllerInfoAndQuiet) {
  ProcessResult run = Run({"--ctrlinfo", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "\nKVB Servicekit v1.29\n=================\n\nconnected !\n"
                     "\nReading software version from controller!\nSoftware version: " +
                         kVersion + "\nDone!\n");
  run = Run({"--quiet", "--ctrlinfo", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Software version: " + kVersion);
  EXPECT_EQ(run.err, "");
}

TEST_F(ServicekitOverSim, PortThatIsNotListed) {
  const ProcessResult run = Run({"--ctrlinfo", "--comport", "COM42"}, 10);
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "The port dosen't exist!\n");
}

// FIFOs in place of the files that start-up reads from the working folder (nobody writes into them):
// the job neither waits for them nor takes them for settings, and leaves them as they are. Without the
// port list's file the simulator's port is unknown.
TEST_F(ServicekitOverSim, FifosInPlaceOfTheStartUpFilesHoldNothingUp) {
  namespace fs = std::filesystem;
  ASSERT_EQ(mkfifo("Config.xml", 0644), 0);
  ASSERT_EQ(mkfifo("KVB_LOG.ini", 0644), 0);
  ProcessResult run = Run({"--quiet", "--ctrlinfo", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Software version: " + kVersion);

  const std::string ports = sk::test::ReadFileBytes("KVB_PORTS.ini");
  fs::remove("KVB_PORTS.ini");
  ASSERT_EQ(mkfifo("KVB_PORTS.ini", 0644), 0);
  run = sk::test::RunProcess({kServicekit, "--ctrlinfo", "--comport", "COM99"}, 60s);
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "The port dosen't exist!\n");
  for (const char *name : {"Config.xml", "KVB_LOG.ini", "KVB_PORTS.ini"}) {
    EXPECT_TRUE(fs::is_fifo(name)) << name;
  }
  fs::remove("KVB_PORTS.ini"); // the simulator takes its line out when it ends
  sk::test::WriteFileBytes("KVB_PORTS.ini", ports);
}

// Another program holds the port: the job says so at once, without the connect wait.
TEST_F(ServicekitOverSim, APortHeldByAnotherProgramIsToldAtOnce) {
  const std::string ini = sk::test::ReadFileBytes("KVB_PORTS.ini");
  const auto at = ini.find("COM99=");
  ASSERT_NE(at, std::string::npos) << ini;
  std::string path = ini.substr(at + 6);
  path = path.substr(0, path.find_first_of("\r\n"));
  const int held = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0) << path;
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = Run({"--ctrlinfo", "--comport", "COM99"}, 10);
  const auto took = std::chrono::steady_clock::now() - start;
  close(held);
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "Could not open port! The port is in use by another program.\n");
  EXPECT_LT(took, 5s) << "not after the connect wait of 5.1 s";
}

TEST_F(ServicekitOverSim, WholeListReadIntoAFileAndToStandardOutputThenWrittenBack) {
  ProcessResult run = Run({"--readctrl", "list.xml", "--serial", "S-1", "--comport", "COM99"}, 0);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string file = sk::test::ReadFileBytes("list.xml");
  EXPECT_EQ(CountParameters(file), 5u);
  EXPECT_NE(file.find("serial=\"S-1\""), std::string::npos);

  run = Run({"--quiet", "--readctrl", "-", "--comport", "COM99"}, 0);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("<?xml", 0), 0u);
  EXPECT_EQ(CountParameters(run.out), 5u);

  run = Run({"--quiet", "--fileinfo", "list.xml", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "File software version: " + kVersion + "\nFile serial: S-1\n");

  run = Run({"--writectrl", "list.xml", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Writing parameters to controller!\n"), std::string::npos);

  run = Run(
      {"--quiet", "--writectrl", "list.xml", "--logfile", "-", "--editor", "Fitter", "--comport", "COM99"},
      0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Fitter"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("P.927 = 20240815"), std::string::npos) << run.out;

  run = Run({"--writectrl", "list.xml", "--logfile", "report.txt", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(sk::test::ReadFileBytes("report.txt").find("P.001 =      10"), std::string::npos);
}

TEST_F(ServicekitOverSim, WriteCtrlRefusesAFileOfAnotherSoftwareVersion) {
  std::string other = kControllerParameters;
  other.replace(other.find(kVersion), kVersion.size(), "kd9m v3.12 sim");
  sk::test::WriteFileBytes("other.xml", other);
  const ProcessResult run = Run({"--writectrl", "other.xml", "--comport", "COM99"}, 20);
  EXPECT_EQ(run.exitCode, 20);
  EXPECT_EQ(run.err, "Software-versions don't match!\nProfile- and functionvalues may have changed,\n"
                     "so unexpected behavior could be the result!\n");
}

TEST_F(ServicekitOverSim, SingleParameterWriteAndRead) {
  struct Step {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
  };
  const Step steps[] = {
      {{"--jumptopara", "--writepara", "P.002=77"}, 0, "", "Done!\n"},
      {{"--jumptopara", "--readpara", "P.002"}, 0, "77", ""},
      {{"--jumptopara", "--readpara", "p.927"}, 0, "20240815", ""},
      {{"--jumptopara", "--readpara", "A.001"}, 0, "ABC", ""},
      // P.003 does not exist: the controller answers with the next one, which is not what was asked.
      {{"--jumptopara", "--readpara", "P.003"}, 12, "", "Failed!\n"},
      {{"--jumptopara", "--readpara", "F.FFF"}, 13, "", ""},
      {{"--jumptopara", "--writepara", "P.0G2=1"}, 10, "", "Failed!\n"},
  };
  for (const Step &step : steps) {
    std::vector<std::string> arguments = step.arguments;
    arguments.insert(arguments.end(), {"--quiet", "--comport", "COM99"});
    const ProcessResult run = Run(arguments, step.exitCode);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments[2] << ": " << run.err;
    EXPECT_EQ(run.out, step.out) << step.arguments[2];
    EXPECT_EQ(run.err, step.err) << step.arguments[2];
  }
}

TEST_F(ServicekitOverSim, FactoryDefaultNeedsPasswordLevelThree) {
  ProcessResult run = Run({"--op", "--password", "2222", "--comport", "COM99"}, 12);
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(run.err, "You have to be at least in passwordlevel 3 to do this!\nFailed!\n");
  EXPECT_NE(run.out.find("Passwordlevel: 2"), std::string::npos) << run.out;

  run = Run({"--op", "--password", "3333", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nSetting password in controller!\nDone!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Passwordlevel: 3"), std::string::npos) << run.out;
}

TEST_F(ServicekitOverSim, ParametrisationModeAndTheControllersClock) {
  ProcessResult run =
      Run({"--quiet", "--jumptopara", "--readdatetime", "--jumpfrompara", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Date: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nTime: "), std::string::npos) << run.out;

  run = Run({"--jumptopara", "--writetime", "2", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(ServicekitOverSim, TextsFromAUtf8CommandLineAreStoredAsLatin1) {
  setenv("LC_ALL", "C.UTF-8", 1);
  // A character without a Latin-1 byte is refused before anything is read or written: never a '?' or
  // its low eight bits ('A', or a NUL that cuts) in a file declared ISO-8859-1.
  const ProcessResult refused = Run({"--quiet", "--readctrl", "list.xml", "--editor",
                                     "M\xC3\xBCller \xC5\x81\xC4\x80", "--comport", "COM99"},
                                    0);
  const ProcessResult run =
      Run({"--quiet", "--readctrl", "list.xml", "--editor", "M\xC3\xBCller", "--comport", "COM99"}, 0);
  unsetenv("LC_ALL");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("Wrong Value after \"--editor\"!\nThe character U+0141 of \"M\xC3\xBCller "
                             "\xC5\x81\xC4\x80\" has no ISO-8859-1 form."),
            std::string::npos)
      << refused.out << refused.err;
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(sk::test::ReadFileBytes("list.xml").find("editor=\"M\xFCller\""), std::string::npos)
      << "the file is declared ISO-8859-1";
}

// The simulated controller with faults on its line; each test starts its own.
class ServicekitOverFaultyLine : public ::testing::Test {
protected:
  void Start(const std::string &parameters, const std::vector<std::string> &faults) {
    sk::test::WriteFileBytes("controller.xml", parameters);
    sim_ = sk::test::StartSimulatedController(kSim, "controller.xml", faults);
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override { sim_.reset(); }
  std::unique_ptr<sk::test::BackgroundProcess> sim_;
};

std::string ManyParameters(int count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                     "<parameterlist version=\"" +
                     kVersion + "\" editor=\"\" serial=\"\" date=\"\">\r\n";
  for (int i = 1; i <= count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "  <parameter ncode=\"%04X\" pdef=\"%d\"/>\r\n", i, i * 7);
    text += line;
  }
  return text + "</parameterlist>\r\n";
}

// A reply cut by a pause longer than 5 ms leaves its byte 06 to be read as an acknowledge, after the
// controller's read position has moved on: the read goes back and loses no parameter.
TEST_F(ServicekitOverFaultyLine, ACutReplyCostsNoParameter) {
  Start(kControllerParameters, {"--cut-answer", "2"});
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--quiet", "--readctrl", "list.xml", "--comport", "COM99"}, 60s);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string file = sk::test::ReadFileBytes("list.xml");
  EXPECT_EQ(CountParameters(file), 5u) << file;
  for (const char *ncode : {"0001", "0002", "0005", "0927", "a001"}) {
    EXPECT_NE(file.find(std::string("ncode = \"") + ncode + "\""), std::string::npos) << ncode;
  }
}

// Without "--comport" the job looks for COM0: a controller offered as COM1, the port a job once took
// by default, gets no frame, and the job ends as for a port that is not listed. Offered as COM0, it is
// the port the job takes.
TEST_F(ServicekitOverFaultyLine, WithoutComportOnlyAPortListedAsCom0IsTalkedTo) {
  const auto offerAs = [](const std::string &ports, const std::string &name) {
    std::string renamed = ports;
    renamed.replace(renamed.find("COM99="), 6, name + "=");
    sk::test::WriteFileBytes("KVB_PORTS.ini", renamed);
  };
  // The simulator runs a span of its own and ends by itself: stopped right after a job that started
  // quickly, it would not have sent its first token yet and its record would prove nothing.
  Start(kControllerParameters, {"--record", "frames.txt", "--duration", "2"});
  std::string ports = sk::test::ReadFileBytes("KVB_PORTS.ini");
  offerAs(ports, "COM1");
  ProcessResult run = sk::test::RunProcess({kServicekit, "--ctrlinfo"}, 60s);
  EXPECT_EQ(run.exitCode, 10) << run.err;
  EXPECT_EQ(run.err, "The port dosen't exist!\n");
  sk::test::WriteFileBytes("KVB_PORTS.ini", ports); // the simulator takes its own line out
  EXPECT_EQ(sim_->Wait(60s), 0) << "the simulator writes its record at its end";
  sim_.reset();
  const std::string frames = sk::test::ReadFileBytes("frames.txt");
  EXPECT_NE(frames.find(" token "), std::string::npos) << "the record was written";
  EXPECT_EQ(frames.find(" request "), std::string::npos) << frames;

  Start(kControllerParameters, {});
  ports = sk::test::ReadFileBytes("KVB_PORTS.ini");
  offerAs(ports, "COM0");
  run = sk::test::RunUntilExitCode({kServicekit, "--quiet", "--ctrlinfo"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Software version: " + kVersion);
  sk::test::WriteFileBytes("KVB_PORTS.ini", ports);
}

// A parameter file without parameter elements is an empty list: --writectrl sends the mode switch and
// ends well, and the controller's parameters stay.
TEST_F(ServicekitOverFaultyLine, AFileWithoutParametersIsWrittenAsTheModeSwitchAlone) {
  Start(kControllerParameters, {});
  sk::test::WriteFileBytes("none.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                       "<parameterlist version=\"" +
                                           kVersion + "\"><kvbidlist/></parameterlist>\r\n");
  ProcessResult run =
      sk::test::RunUntilExitCode({kServicekit, "--writectrl", "none.xml", "--comport", "COM99"}, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Writing parameters to controller!\nDone!\n"), std::string::npos) << run.out;
  run = sk::test::RunUntilExitCode({kServicekit, "--quiet", "--readctrl", "-", "--comport", "COM99"}, 0);
  EXPECT_EQ(CountParameters(run.out), 5u) << run.out;
}

// The requests that the command line sends one by one: a reply lost on the line (the request never
// answered, or the reply corrupted after the controller acted on it) is sent again, not the end of the
// job. Each fault is counted from the simulated controller's start, so each case runs once on its own.
struct LostReplyCase {
  const char *what;
  std::vector<std::string> arguments;
  std::vector<std::string> faults;
  std::string out;
  std::string err;
};

void PrintTo(const LostReplyCase &c, std::ostream *os) {
  *os << c.what;
}

class ServicekitLosingReplies : public ServicekitOverFaultyLine,
                                public ::testing::WithParamInterface<LostReplyCase> {};

TEST_P(ServicekitLosingReplies, ALostReplyIsSentAgain) {
  const LostReplyCase &c = GetParam();
  std::vector<std::string> arguments{kServicekit, "--quiet"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  arguments.insert(arguments.end(), {"--comport", "COM99"});
  // The injected fault is the same in every run, so a job that does not send its lost request again
  // fails every time. A loaded machine's line may lose one more reply than the job repeats: that job
  // is run again, against a controller started afresh so that its faults count from the start again.
  ProcessResult run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    sim_.reset();
    Start(kControllerParameters, c.faults);
    if (HasFatalFailure()) {
      return;
    }
    run = sk::test::RunProcess(arguments, 60s);
    if (run.exitCode == 0) {
      break;
    }
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServicekitLosingReplies,
    ::testing::Values(
        LostReplyCase{"entering parametrisation", {"--jumptopara"}, {"--no-answer", "1"}, "", ""},
        // The third request, the read: the jump goes out again before it.
        LostReplyCase{
            "lost read", {"--jumptopara", "--readpara", "P.002"}, {"--no-answer-every", "3"}, "20", ""},
        // The read's reply (the first one that is not an acknowledge) arrives corrupted after the
        // controller moved its read position on.
        LostReplyCase{"corrupted read reply",
                      {"--jumptopara", "--readpara", "p.927"},
                      {"--bad-checksum-answer", "1"},
                      "20240815",
                      ""},
        LostReplyCase{"write and its result",
                      {"--jumptopara", "--writepara", "P.005=51"},
                      {"--no-answer-every", "2"},
                      "",
                      "Done!\n"},
        LostReplyCase{"leaving parametrisation",
                      {"--jumptopara", "--jumpfrompara"},
                      {"--no-answer-every", "2"},
                      "",
                      ""},
        LostReplyCase{
            "controller info", {"--ctrlinfo"}, {"--no-answer", "1"}, "Software version: " + kVersion, ""}),
    [](const ::testing::TestParamInfo<LostReplyCase> &info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A whole read over a line that loses every third request, on a slave bus and on a line without
// another master, whether the controller never got the request or took it and its answer was lost:
// every parameter is listed once, in order, with its value.
struct PeriodicLossCase {
  const char *name;
  std::vector<std::string> faults;
};

void PrintTo(const PeriodicLossCase &c, std::ostream *os) {
  *os << c.name;
}

class ServicekitReadingOverALossyLine : public ServicekitOverFaultyLine,
                                        public ::testing::WithParamInterface<PeriodicLossCase> {};

TEST_P(ServicekitReadingOverALossyLine, ListsEveryParameterOnce) {
  const PeriodicLossCase &c = GetParam();
  constexpr int kCount = 20;
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 1; i <= kCount; ++i) {
    char ncode[8];
    std::snprintf(ncode, sizeof ncode, "%04x", i);
    expected.emplace_back(ncode, std::to_string(i * 7));
  }
  // As above: a loaded machine's line may lose a reply of its own, which shifts the injected ones.
  ProcessResult run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    sim_.reset();
    Start(ManyParameters(kCount), c.faults);
    if (HasFatalFailure()) {
      return;
    }
    run =
        sk::test::RunProcess({kServicekit, "--quiet", "--readctrl", "list.xml", "--comport", "COM99"}, 120s);
    if (run.exitCode == 0) {
      break;
    }
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(sk::test::ListedParameters(sk::test::ReadFileBytes("list.xml")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServicekitReadingOverALossyLine,
    ::testing::Values(
        PeriodicLossCase{"SlaveBusRequestLost", {"--no-answer-every", "3"}},
        PeriodicLossCase{"SlaveBusAnswerLost", {"--answer-lost-every", "3"}},
        PeriodicLossCase{"MasterLineRequestLost", {"--bus", "silent", "--no-answer-every", "3"}},
        PeriodicLossCase{"MasterLineAnswerLost", {"--bus", "silent", "--answer-lost-every", "3"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A controller that goes away during a single request: the job ends with its error and exit code
// within a few seconds.
TEST_F(ServicekitOverFaultyLine, ADeadLineEndsASingleRequestWithItsError) {
  Start(kControllerParameters, {"--silent-after-requests", "1"});
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = sk::test::RunProcess(
      {kServicekit, "--quiet", "--jumptopara", "--readpara", "P.002", "--comport", "COM99"}, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitCode, 12) << run.err;
  EXPECT_EQ(run.err, "Failed!\n");
  // Generous for a loaded machine; the request itself ends about 3 s after the line died.
  EXPECT_LT(took, 15s);
}

// The line goes dead in the middle of a read: the job ends with its error and exit code within a
// few seconds, not after five rounds of reply time-outs (25 s at the command line's 2.5 s).
TEST_F(ServicekitOverFaultyLine, ADeadLineEndsTheReadWithItsError) {
  Start(ManyParameters(60), {"--silent-after-requests", "30"});
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--quiet", "--readctrl", "list.xml", "--comport", "COM99"}, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitCode, 12) << run.err;
  EXPECT_EQ(run.err, "Failed!\n");
  // Generous for a loaded machine; the read itself ends about 2 s after the line died.
  EXPECT_LT(took, 15s);
}

// The line hangs up in the middle of a read (the simulator closes its end, as an adapter that is pulled
// without a plug event): the port is lost once, reading stops with one trace line instead of one per
// pass, and the job ends with its error and exit code without waiting out reply time-outs.
TEST_F(ServicekitOverFaultyLine, AHungUpLineEndsTheReadWithItsErrorAndOneTraceLine) {
  sk::test::WriteFileBytes("KVB_LOG.ini", "[TRACE]\nTraceLevel=3\n");
  Start(ManyParameters(60), {"--drop-after-requests", "30"});
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--quiet", "--readctrl", "list.xml", "--comport", "COM99"}, 60s);
  EXPECT_EQ(run.exitCode, 12) << run.err;
  EXPECT_EQ(run.err, "Failed!\n");
  EXPECT_FALSE(std::filesystem::exists("list.xml"));
  std::string trace;
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0) {
      trace += sk::test::ReadFileBytes(entry.path());
    }
  }
  std::size_t readErrors = 0;
  for (std::size_t at = 0; (at = trace.find("Read Error", at)) != std::string::npos; ++at) {
    ++readErrors;
  }
  EXPECT_EQ(readErrors, 1u);
  EXPECT_NE(trace.find("Port verloren"), std::string::npos);
}

// A value longer than a parameter file holds (11 characters) is never cut or dropped on its way: a read
// that meets one on the controller ends with an error naming the parameter and the old file stays; a
// value of 11 characters is read whole.
struct LongValueReadCase {
  const char *what;
  std::string value;
  int exitCode;
  std::string err;
};

void PrintTo(const LongValueReadCase &c, std::ostream *os) {
  *os << c.what;
}

class ServicekitReadingLongValues : public ServicekitOverFaultyLine,
                                    public ::testing::WithParamInterface<LongValueReadCase> {};

TEST_P(ServicekitReadingLongValues, EndsTheReadOrReadsTheValueWhole) {
  const LongValueReadCase &c = GetParam();
  Start(kControllerParameters, {"--value", "0005=" + c.value});
  const std::string oldFile = "<parameterlist version=\"old\"/>\n";
  sk::test::WriteFileBytes("list.xml", oldFile);
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--quiet", "--readctrl", "list.xml", "--comport", "COM99"}, 60s);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err, c.err);
  const std::string file = sk::test::ReadFileBytes("list.xml");
  if (c.exitCode != 0) {
    EXPECT_EQ(file, oldFile);
  } else {
    EXPECT_NE(file.find("pdef = \"" + c.value + "\""), std::string::npos) << file;
    EXPECT_EQ(CountParameters(file), 5u);
  }
}

// Read alone, such a value is a failed read naming the parameter, never an empty value with success.
TEST_P(ServicekitReadingLongValues, FailsTheSingleReadOrPrintsTheValueWhole) {
  const LongValueReadCase &c = GetParam();
  Start(kControllerParameters, {"--value", "0005=" + c.value});
  const ProcessResult run = sk::test::RunProcess(
      {kServicekit, "--quiet", "--jumptopara", "--readpara", "P.005", "--comport", "COM99"}, 60s);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.exitCode == 0 ? c.value : "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServicekitReadingLongValues,
    ::testing::Values(LongValueReadCase{"twelve characters", "123456789012", 12,
                                        "P.005: Parameter value is longer than 11 characters!\nFailed!\n"},
                      LongValueReadCase{"forty characters", std::string(40, 'x'), 12,
                                        "P.005: Parameter value is longer than 11 characters!\nFailed!\n"},
                      LongValueReadCase{"eleven characters", "12345678901", 0, ""}),
    [](const ::testing::TestParamInfo<LongValueReadCase> &info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A parameter file holding a value longer than 11 characters is refused when it is read, naming the
// parameter: nothing reaches the controller, whose value stays.
TEST_F(ServicekitOverFaultyLine, AFileWithAValueTooLongIsRefusedBeforeAnythingIsSent) {
  Start(kControllerParameters, {"--record", "frames.txt"});
  std::string file = kControllerParameters;
  file.replace(file.find("pdef=\"50\""), 9, "pdef=\"123456789012\"");
  sk::test::WriteFileBytes("long.xml", file);
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--quiet", "--writectrl", "long.xml", "--comport", "COM99"}, 60s);
  EXPECT_EQ(run.exitCode, 30) << run.err;
  EXPECT_EQ(run.err, "P.005: Parameter value is longer than 11 characters!\nError reading file!\n");
  sim_.reset(); // writes the record
  const std::string frames = sk::test::ReadFileBytes("frames.txt");
  EXPECT_NE(frames.find(" token "), std::string::npos) << "the record was written";
  EXPECT_EQ(frames.find(" request "), std::string::npos) << frames;
}

// A controller that misbehaves for good in the middle of a whole-list transfer: it answers every read
// with the parameter it gave before, or answers busy to every request. The job ends with its error and
// exit code (after about one reply time-out, or five for the busy answers) instead of running until
// RunProcess kills it; a read writes no file. The reply time-out is set shorter than the built-in 2500
// ms, which the job's end waits on alone; it still leaves a loaded machine's answers time enough.
struct EndlessCase {
  const char *what;
  std::vector<std::string> faults;
  std::vector<std::string> arguments;
};

void PrintTo(const EndlessCase &c, std::ostream *os) {
  *os << c.what;
}

class ServicekitAgainstAnEndlessController : public ServicekitOverFaultyLine,
                                             public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(ServicekitAgainstAnEndlessController, EndsTheTransferWithItsError) {
  const EndlessCase &c = GetParam();
  sk::test::WriteFileBytes("Config.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                         "<config timeout_para_access=\"1000\"/>\n");
  Start(ManyParameters(60), c.faults);
  std::vector<std::string> arguments{kServicekit, "--quiet"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  arguments.insert(arguments.end(), {"--comport", "COM99"});
  const ProcessResult run = sk::test::RunProcess(arguments, 90s);
  EXPECT_EQ(run.exitCode, 12) << run.err;
  EXPECT_EQ(run.err, "Failed!\n");
  EXPECT_FALSE(std::filesystem::exists("list.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ServicekitAgainstAnEndlessController,
    ::testing::Values(
        EndlessCase{"read repeating one number", {"--repeat-number", "all"}, {"--readctrl", "list.xml"}},
        EndlessCase{"read busy", {"--busy-after-requests", "30"}, {"--readctrl", "list.xml"}},
        EndlessCase{"write busy", {"--busy-after-requests", "30"}, {"--writectrl", "controller.xml"}}),
    [](const ::testing::TestParamInfo<EndlessCase> &info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });
} // namespace
