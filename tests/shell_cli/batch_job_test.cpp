/*
 * Runs the command-line program's main entry in the same process against a fake bus and a
 * simulated controller, capturing its standard output and error, and checks the exit code, the
 * printed text and the requests the controller received. Before each test the fixture installs a
 * clock that shortens pauses, empties the parameter list, resets the fake bus, lists the available
 * ports, connects a responder that passes requests to the simulated controller and time switch,
 * and writes a Config.xml with a short reply time-out into the working folder; TearDown undoes all
 * of this. LostReply and the lost-read test put LosingResponder in front of that responder to drop
 * chosen replies. Tests in the later namespaces reuse the same fixture for the file, date and time
 * actions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/kvb_bus_api.h"
#include "protocol/link_clock.h"
#include "protocol/para_list.h"
#include "protocol/send_slot.h"
#include "protocol/settings_file.h"
#include "shell/core/batch_date_time.h"
#include "shell/core/startup.h"
#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"
#include "tests/fakes/fake_bus.h"
#include "tests/support/queue_event_target.h"
#include "timeswitch/core/program_store.h"

namespace {

// Pauses of the job pass quickly: at most 10 ms of each really elapse, the rest is added to the clock.
// Reply time-outs still run on real time, so nothing is decided by a race against a frozen clock.
class FastClock final : public LinkClock {
public:
  // The steady clock plus every millisecond that SleepMs skipped, so time appears to have moved on
  // by each whole pause; it never goes back, because mSkipped only grows for non-negative pauses.
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           mSkipped.load();
  }
  // SleepMs(500) really sleeps 10 ms and adds 490 to mSkipped, so NowMs is about 500 ms later
  // afterwards; SleepMs(4) sleeps all 4 ms and skips nothing.
  void SleepMs(int32_t ms) override {
    const int32_t real = std::min(ms, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(real));
    mSkipped += ms - real;
    // Counts the requested pause, not the real sleep, so tests can measure how long the job meant
    // to wait.
    mPaused += ms;
  }
  bool IsManual() const override { return false; }
  // All the job paused for, whatever the machine's speed added to it.
  int64_t PausedMs() const { return mPaused.load(); }

private:
  std::atomic<int64_t> mSkipped{0};
  std::atomic<int64_t> mPaused{0};
};

// exitCode stays -1 until Run stores what the job's main returned.
struct JobRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The banner the job prints unless it runs with --quiet; PortErrors shows that only its first
// three lines appear when the port check fails, before "connected !".
const std::string kHeader = "\nKVB Servicekit v1.29\n=================\n\nconnected !\n";
const std::string kVersion = "KVB-S 1.2 100% ok";

class BatchJob : public ::testing::Test {
protected:
  // The clock is installed before anything else so that the job runs on it. The Config.xml names
  // COM3 as the serial port and sets a 300 ms reply time-out.
  void SetUp() override {
    SetProtocolClock(&clock_);
    ClearParaList();
    fake::Reset();
    fake::SetPorts({{"COM1", KVB_PORT_SERIAL}, {"COM5", KVB_PORT_USB}});
    fake::SetResponder(&responder_);
    controller_.SetVersion(kVersion);
    // A short reply time-out keeps the failure cases quick.
    sk::test::WriteFileBytes("Config.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                           "<config ser_comport=\"3\" timeout_para_access=\"300\" "
                                           "kvb_timer_tab=\"1\" log_conv_tab=\"0\"/>\n");
  }
  void TearDown() override {
    fake::Reset();
    SetProtocolClock(nullptr);
    std::filesystem::remove("Config.xml");
  }

  // argv[0] is the program name, as a C main expects, and the array ends in a null pointer; its
  // pointers point into the strings of arguments, which outlive the call. Both streams are
  // captured only while the job runs.
  JobRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Servicekit");
    std::vector<char *> argv;
    for (auto &argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    JobRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.exitCode = ServicekitMain(static_cast<int>(arguments.size()), argv.data(), KvbExportsApi());
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    return run;
  }

  // Counts, among the requests the simulated controller recorded, those with the given command
  // byte.
  int CountRequests(uint8_t command) const {
    const auto requests = controller_.Requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [command](const sim::SimFrame &f) { return f.cmd == command; }));
  }

  // Declaration order matters: responder_ holds references to controller_ and timeSwitch_, which
  // are declared above it and so are constructed first.
  FastClock clock_;
  sim::SimController controller_;
  sim::SimTimeSwitch timeSwitch_;
  sim::TimeSwitchResponder responder_{controller_, timeSwitch_};
};

TEST_F(BatchJob, ControllerInfoPrintsTheVersionAndClosesThePort) {
  const JobRun run = Run({"--ctrlinfo", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kHeader + "\nReading software version from controller!\nSoftware version: " + kVersion +
                         "\nDone!\n");
  EXPECT_EQ(run.err, "");
  // Exactly one disconnect: the job closes the port once even though the shutdown code also closes
  // a port left open.
  EXPECT_EQ(fake::Disconnects(), 1) << "the normal end closes the port";
}

TEST_F(BatchJob, QuietLeavesOnlyTheAskedData) {
  const JobRun run = Run({"--quiet", "--ctrlinfo", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "Software version: " + kVersion);
}

// Without "--comport" the job looks for COM0, which no port is listed as: it ends without opening any,
// although COM1 (and the settings' COM3) are there.
TEST_F(BatchJob, WithoutComportTheJobOpensNoPort) {
  // COM3 is listed here and is the port named in Config.xml, yet the job still does not take it
  // without --comport.
  fake::SetPorts({{"COM1", KVB_PORT_SERIAL}, {"COM3", KVB_PORT_SERIAL}, {"COM5", KVB_PORT_USB}});
  const JobRun run = Run({"--quiet", "--ctrlinfo"});
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "The port dosen't exist!\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(controller_.Requests().size(), 0u);
}

// A port listed as COM0 (KVB_PORTS.ini may name one so) is the one the job takes without "--comport".
TEST_F(BatchJob, WithoutComportAPortListedAsCom0IsTaken) {
  fake::SetPorts({{"COM0", KVB_PORT_SERIAL}});
  const JobRun run = Run({"--quiet", "--ctrlinfo"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Software version: " + kVersion);
}

// Opening COM7 fails before any connect, so the banner stops after its separator line.
TEST_F(BatchJob, PortErrors) {
  JobRun run = Run({"--ctrlinfo", "--comport", "COM7"});
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "The port dosen't exist!\n");
  EXPECT_EQ(run.out, "\nKVB Servicekit v1.29\n=================\n");

  // Another program holds COM5: the library refuses the connect with its reason, which is told at once
  // instead of after the connect wait.
  fake::SetPorts({{"COM1", KVB_PORT_SERIAL}, {"COM5", KVB_PORT_USB}});
  sk::test::QueueEventTarget other;
  // Another event target connects first, so the port is taken when the job tries to connect to it.
  ASSERT_EQ(KVB_connectEvent(1, other.Handle(), 0xC000), 0);
  const int64_t pausedBefore = clock_.PausedMs();
  run = Run({"--ctrlinfo", "--comport", "COM5"});
  // FastClock counts requested pauses, so under 1000 ms of them shows that the job did not sit out
  // a connect wait before reporting the refusal.
  EXPECT_LT(clock_.PausedMs() - pausedBefore, 1000) << "no connect wait";
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "Could not open port! The port is in use by another program.\n");
  // None of the requests that --ctrlinfo sends (0x02, as in the LostReply cases) reached the
  // controller.
  EXPECT_EQ(CountRequests(0x02), 0);
}

TEST_F(BatchJob, FailedRequestEndsWithTwelve) {
  // One request of 0x02 goes unanswered, which ends the job with exit code 12 while the port is
  // still closed once.
  controller_.InjectNoAnswer(1, 0x02);
  const JobRun run = Run({"--ctrlinfo", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(run.err, "Failed!\n");
  EXPECT_EQ(fake::Disconnects(), 1) << "shutdown closes a port that the job left open";
}

// A clock reply that holds no possible date or time fails the read as a silent controller does: no
// "Date:" line, the failure message and its exit code.
TEST_F(BatchJob, ReadDateTimeFailsOnAReplyOutsideTheClocksRanges) {
  struct Case {
    const char *name;
    sim::SimTimeSwitch::Clock clock;
    bool silent;
  };
  // Each case sets the simulated clock and runs a new job; the last case also leaves 100 requests
  // of 0xEF unanswered. All three end with exit code 12, "Failed!" and no "Date:" line.
  const Case cases[] = {
      {"day 0 of the year 770", {770, 1, 0, 14, 35, 10}, false},
      {"hour 24", {2026, 5, 17, 24, 35, 10}, false},
      {"silent", {2026, 5, 17, 14, 35, 10}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    timeSwitch_.SetClock(c.clock);
    if (c.silent) {
      controller_.InjectNoAnswer(100, 0xEF);
    }
    const JobRun run = Run({"--quiet", "--readdatetime", "--comport", "COM5"});
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_EQ(run.err, "Failed!\n");
    EXPECT_EQ(run.out.find("Date:"), std::string::npos) << run.out;
  }
}

TEST_F(BatchJob, ReadDateTimePrintsAPossibleDateAndTime) {
  // A leap day at second 59 of midnight is at the edge of the ranges and is printed unchanged.
  timeSwitch_.SetClock({2028, 2, 29, 0, 0, 59});
  const JobRun run = Run({"--quiet", "--readdatetime", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Date: 2028-02-29\nTime: 00:00:59\n");
}

struct FactoryDefaultCase {
  std::string password;
  int exitCode;
  std::string err;
  bool defaultDone;
};

// gtest uses these PrintTo overloads to name a parameter in test output instead of dumping its
// bytes.
void PrintTo(const FactoryDefaultCase &c, std::ostream *os) {
  *os << c.password;
}

class FactoryDefault : public BatchJob, public ::testing::WithParamInterface<FactoryDefaultCase> {};

// The two cases show that password 2222 leaves the factory default undone with exit code 12, while
// 3333 performs it with exit code 0; either way the password level is printed.
TEST_P(FactoryDefault, NeedsPasswordLevelThree) {
  const FactoryDefaultCase &c = GetParam();
  const JobRun run = Run({"--op", "--password", c.password, "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(controller_.FactoryDefaultDone(), c.defaultDone);
  EXPECT_NE(run.out.find("Passwordlevel: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FactoryDefault,
    ::testing::Values(FactoryDefaultCase{"2222", 12,
                                         "You have to be at least in passwordlevel 3 to do this!\nFailed!\n",
                                         false},
                      FactoryDefaultCase{"3333", 0, "", true}));

struct WriteParaCase {
  std::string text;
  std::function<void(sim::SimController &)> prepare;
  int exitCode;
  std::string err;
  int writesSent;
};

void PrintTo(const WriteParaCase &c, std::ostream *os) {
  *os << c.text.substr(0, 20);
}

class WritePara : public BatchJob, public ::testing::WithParamInterface<WriteParaCase> {};

// The exit code is whatever the single write produced: 0 on success, the controller's result code
// when it refused, 1 or 10 for text the job could not turn into a write, and 12 when no usable
// result came back.
TEST_P(WritePara, ExitCodeIsTheWriteResult) {
  const WriteParaCase &c = GetParam();
  if (c.prepare) {
    c.prepare(controller_);
  }
  const JobRun run = Run({"--jumptopara", "--writepara", c.text, "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(CountRequests(0x10), c.writesSent);
}

// Worked cases: P.031 is sent and refused with result 2; a forced result 4 for 0x002 gives exit
// code 4; the prefix g, the separator ',' and a 246-character value are all rejected before
// anything is sent, so no 0x10 request is counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePara,
    ::testing::Values(WriteParaCase{"P.001=5", nullptr, 0, "Done!\n", 1},
                      // P.031 (49) is read-only in the simulated controller.
                      WriteParaCase{"P.031=5", nullptr, 2, "Failed!\n", 1},
                      WriteParaCase{"p.002=77", [](sim::SimController &c) { c.ForceWriteResult(0x002, 4); },
                                    4, "Failed!\n", 1},
                      WriteParaCase{"g.001=5", nullptr, 1, "Failed!\n", 0},
                      WriteParaCase{"P,001=5", nullptr, 10, "Failed!\n", 0},
                      WriteParaCase{"P.001=" + std::string(246, '1'), nullptr, 1, "Failed!\n", 0},
                      WriteParaCase{"P.001=5", [](sim::SimController &c) { c.InjectNoAnswer(1, 0x11); }, 12,
                                    "Failed!\n", 1},
                      // A write-result reply without its byte is no result, and never a good one.
                      WriteParaCase{"P.001=5", [](sim::SimController &c) { c.InjectShortReply(1, 0, 0x11); },
                                    12, "Failed!\n", 1}));

TEST_F(BatchJob, WriteParaSendsNumberAndTextAndChangesNoOtherEntry) {
  // The lowercase prefix is accepted: "a.00F" becomes parameter 0xA00F, the letter giving the high
  // digit and "00F" the rest.
  const JobRun run = Run({"--jumptopara", "--writepara", "a.00F=12", "--comport", "COM5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(controller_.ValueOf(0xA00F), "12");
  const auto requests = controller_.Requests();
  const auto write =
      std::find_if(requests.begin(), requests.end(), [](const auto &f) { return f.cmd == 0x10; });
  ASSERT_NE(write, requests.end());
  // The number goes out low byte first (0x0F, then 0xA0), followed by the value text as ASCII
  // characters and no terminator.
  EXPECT_EQ(write->data, (std::vector<uint8_t>{0x0F, 0xA0, '1', '2'}));
}

TEST_F(BatchJob, BusyAnswersAreRepeatedUpToThirtySends) {
  // 29 busy answers, then a normal one: the 30th send succeeds, and each busy answer prints one
  // note.
  controller_.InjectBusy(29, 0x03);
  JobRun run = Run({"--jumptopara", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(CountRequests(0x03), 30);
  std::size_t notes = 0;
  // The search restarts one character past each match, so every note is counted once.
  for (std::size_t at = 0; (at = run.out.find("\nController busy repeat comand!\n", at)) != std::string::npos;
       ++at) {
    ++notes;
  }
  EXPECT_EQ(notes, 29u);
  EXPECT_TRUE(controller_.InParametrisation());
}

TEST_F(BatchJob, BusyAtTheThirtiethSendFails) {
  // With busy answers to all 30 sends there is no 31st, and the job fails with exit code 12.
  controller_.InjectBusy(30, 0x03);
  const JobRun run = Run({"--jumptopara", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(run.err, "Failed!\n");
  EXPECT_EQ(CountRequests(0x03), 30);
}

TEST_F(BatchJob, EnterAndLeaveParametrisation) {
  const JobRun run = Run({"--jumptopara", "--jumpfrompara", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each action prints its own heading and "Done!" in the order the options were given.
  EXPECT_EQ(run.out, kHeader + "\nSetting controller in parametrisation mode !\nDone!\n" +
                         "\nSetting controller to leave parametrisation mode !\nDone!\n");
  EXPECT_FALSE(controller_.InParametrisation());
  EXPECT_EQ(CountRequests(0x03), 1);
  EXPECT_EQ(CountRequests(0x04), 1);
}

struct ReadParaCase {
  std::string text;
  std::function<void(sim::SimController &)> prepare;
  int exitCode;
  std::string out;
  std::string err;
};

void PrintTo(const ReadParaCase &c, std::ostream *os) {
  *os << c.text;
}

class ReadPara : public BatchJob, public ::testing::WithParamInterface<ReadParaCase> {};

// In quiet mode only the value is printed, without a newline, so any extra output breaks the
// comparison.
TEST_P(ReadPara, PrintsTheValueOfTheAskedParameterOnly) {
  const ReadParaCase &c = GetParam();
  if (c.prepare) {
    c.prepare(controller_);
  }
  const JobRun run = Run({"--quiet", "--jumptopara", "--readpara", c.text, "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// Worked cases: A.927 and F.FFF end with exit code 13 and print nothing at all, P.003 and a reply
// naming another parameter give 12, "P.0x1" gives 10 and "P-001" gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPara,
    ::testing::Values(ReadParaCase{"P.001", nullptr, 0, "37", ""}, ReadParaCase{"A.927", nullptr, 13, "", ""},
                      ReadParaCase{"P.927", nullptr, 0, "20240815", ""},
                      // P.003 does not exist: the controller answers with the next parameter.
                      ReadParaCase{"P.003", nullptr, 12, "", "Failed!\n"},
                      ReadParaCase{"P.001", [](sim::SimController &c) { c.InjectWrongNumber(1); }, 12, "",
                                   "Failed!\n"},
                      // Past the controller's last parameter the answer is the end of the list.
                      ReadParaCase{"F.FFF", nullptr, 13, "", ""},
                      ReadParaCase{"P.0x1", nullptr, 10, "", "Failed!\n"},
                      ReadParaCase{"P-001", nullptr, 1, "", "Failed!\n"}));

// Hands each request to the controller, which acts on it, and loses the replies to one command: the
// library reports them lost, as after a reply cut or corrupted on the line.
class LosingResponder final : public sim::Responder {
public:
  // Answer always passes the request on first, so the controller acts on it and records it even
  // when the reply is then dropped. Lose replaces the earlier setting: only one command loses
  // replies at a time, and the defaults of command 0 with 0 times lose nothing.
  explicit LosingResponder(sim::Responder &controller) : mController(controller) {}
  void Lose(uint8_t command, int times) {
    mCommand = command;
    mTimes = times;
  }
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    std::optional<sim::SimFrame> answer = mController.Answer(request);
    if (request.cmd == mCommand && mTimes > 0) {
      --mTimes;
      return std::nullopt;
    }
    return answer;
  }

private:
  sim::Responder &mController;
  uint8_t mCommand = 0;
  int mTimes = 0;
};

struct LostReplyCase {
  std::vector<std::string> arguments;
  uint8_t command; // whose reply is lost
  std::string out;
  std::string err;
};

void PrintTo(const LostReplyCase &c, std::ostream *os) {
  *os << c.arguments.back() << " lost reply to 0x" << std::hex << int{c.command};
}

class LostReply : public BatchJob, public ::testing::WithParamInterface<LostReplyCase> {
protected:
  // The base SetUp runs first, then the losing responder replaces the plain one; losing_ may refer
  // to responder_ because base-class members are built before this class's members.
  void SetUp() override {
    BatchJob::SetUp();
    fake::SetResponder(&losing_);
    fake::SetReportLostReplies(true);
  }
  // The case's own options come first, followed by --quiet and the port.
  JobRun RunCase() {
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(), {"--quiet", "--comport", "COM5"});
    return Run(arguments);
  }
  LosingResponder losing_{responder_};
};

// Every request that the job sends itself: a single lost reply costs a resend, not the job.
TEST_P(LostReply, ASingleLostReplyIsSentAgain) {
  const LostReplyCase &c = GetParam();
  losing_.Lose(c.command, 1);
  const JobRun run = RunCase();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  // One lost reply means exactly two sends of that command: the original and one resend.
  EXPECT_EQ(CountRequests(c.command), 2);
}

// A controller that stops answering ends the job with its error after a few resends.
TEST_P(LostReply, EveryReplyLostEndsTheJobWithItsError) {
  const LostReplyCase &c = GetParam();
  // With 1000 losses the resends stop somewhere between LOST_REPLY_LIMIT and 1000, so retrying has
  // a bound.
  losing_.Lose(c.command, 1000);
  const JobRun run = RunCase();
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(run.err, "Failed!\n");
  EXPECT_GE(CountRequests(c.command), LOST_REPLY_LIMIT);
  EXPECT_LT(CountRequests(c.command), 1000);
}

// Each case pairs the options with the command their request uses, for example --password with
// 0x15 and --readpara with 0x12.
INSTANTIATE_TEST_SUITE_P(
    Requests, LostReply,
    ::testing::Values(LostReplyCase{{"--jumptopara"}, 0x03, "", ""},
                      LostReplyCase{{"--jumptopara", "--jumpfrompara"}, 0x04, "", ""},
                      LostReplyCase{{"--jumptopara", "--writepara", "P.001=5"}, 0x10, "", "Done!\n"},
                      LostReplyCase{{"--jumptopara", "--writepara", "P.001=5"}, 0x11, "", "Done!\n"},
                      LostReplyCase{{"--jumptopara", "--readpara", "P.001"}, 0x12, "37", ""},
                      LostReplyCase{{"--password", "2222"}, 0x15, "", ""},
                      LostReplyCase{{"--ctrlinfo"}, 0x02, "Software version: " + kVersion, ""}));

// The controller moved its read position on before the reply went missing: the jump goes out again,
// so the value printed is the asked parameter's, not the next one's.
TEST_F(BatchJob, ALostReadReplyIsReadAgainFromTheAskedParameter) {
  LosingResponder losing(responder_);
  fake::SetResponder(&losing);
  fake::SetReportLostReplies(true);
  // Two lost 0x14 replies give three sends of 0x14, and each of them follows a fresh 0x12, so both
  // counts are 3 and the value read is still P.001's.
  losing.Lose(0x14, 2);
  const JobRun run = Run({"--quiet", "--jumptopara", "--readpara", "P.001", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "37");
  EXPECT_EQ(CountRequests(0x14), 3);
  EXPECT_EQ(CountRequests(0x12), 3);
}

} // namespace

namespace {

// Builds a parameter file with CRLF line ends; editor, serial and date are fixed, and only the
// version and the parameter elements vary.
std::string ParameterFile(const std::string &version, const std::string &parameters) {
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
         "<parameterlist version=\"" +
         version + "\" editor=\"Fitter\" serial=\"D3852.2-1\" date=\"24-12-2006\">\r\n" + parameters +
         "</parameterlist>\r\n";
}

// P.002 comes first and P.001 last, with the value 999, which differs from the simulated
// controller's 37.
const std::string kTwoParameters =
    "<parameter ncode=\"2\" pdef=\"222\"/>\r\n<parameter ncode=\"1\" pdef=\"999\"/>\r\n";

TEST_F(BatchJob, FileInfoPrintsTheHeaderOfTheFile) {
  // The header is what is asked for: a file with no parameter, or one the list cannot take, shows it.
  for (const std::string &parameters : {kTwoParameters, std::string(), std::string("<kvbidlist/>\r\n"),
                                        std::string("<parameter ncode=\"0x1\" pdef=\"1\"/>\r\n")}) {
    // "%d" in the version must come out literally, so the version is printed as text, not used as
    // a format.
    sk::test::WriteFileBytes("list.xml", ParameterFile("V 1%d", parameters));
    const JobRun run = Run({"--quiet", "--fileinfo", "list.xml", "--comport", "COM5"});
    EXPECT_EQ(run.exitCode, 0) << parameters << run.err;
    EXPECT_EQ(run.out, "File software version: V 1%d\nFile editor: Fitter\nFile serial: D3852.2-1\n"
                       "File date: 24-12-2006\n")
        << parameters;
  }
}

// The file's header needs no controller: a port that is not there (or not even listed) is never opened.
TEST_F(BatchJob, FileInfoAloneOpensNoPort) {
  sk::test::WriteFileBytes("list.xml", ParameterFile("V 2", kTwoParameters));
  // Neither port is listed, and the job still ends with exit code 0 and no error, because reading
  // the file's header needs no port.
  for (const char *port : {"COM42", "/dev/nonexistent-adapter"}) {
    const JobRun run = Run({"--quiet", "--fileinfo", "list.xml", "--comport", port});
    EXPECT_EQ(run.exitCode, 0) << port << ": " << run.err;
    EXPECT_EQ(run.out.rfind("File software version: V 2\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << port;
  }
  // No disconnect at all shows that no port was ever opened.
  EXPECT_EQ(fake::Disconnects(), 0);
  // With an action for the controller the port is needed, and a missing one ends the job.
  const JobRun run = Run({"--quiet", "--fileinfo", "list.xml", "--readdatetime", "--comport", "COM42"});
  EXPECT_EQ(run.exitCode, 10);
}

TEST_F(BatchJob, FileInfoOfAFileThatCannotBeUsed) {
  sk::test::WriteFileBytes("empty-version.xml", ParameterFile("", kTwoParameters));
  for (const char *file : {"missing.xml", "empty-version.xml"}) {
    const JobRun run = Run({"--quiet", "--fileinfo", file, "--comport", "COM5"});
    // A missing file and an empty version both give exit code 30; the error is searched for rather
    // than compared whole, since other lines may come with it.
    EXPECT_EQ(run.exitCode, 30) << file;
    EXPECT_NE(run.err.find("Error reading file!!\n"), std::string::npos) << file << ": " << run.err;
    EXPECT_EQ(run.out, "") << file;
  }
}

TEST_F(BatchJob, ReadParaAnswersWithTheControllerNotWithALoadedFile) {
  // The file's last entry is P.001 with another value than the controller's.
  sk::test::WriteFileBytes("list.xml", ParameterFile("V1", kTwoParameters));
  const JobRun run =
      Run({"--quiet", "--fileinfo", "list.xml", "--jumptopara", "--readpara", "P.001", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The last two characters are the controller's 37, not the 999 that the loaded file gives P.001.
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "37");
}

TEST_F(BatchJob, WriteCtrlWritesTheFileAndThePrintedReport) {
  sk::test::WriteFileBytes("list.xml", ParameterFile(kVersion, kTwoParameters));
  const JobRun run =
      Run({"--quiet", "--writectrl", "list.xml", "--logfile", "-", "--editor", "Ed", "--serial", "Se",
           "--date", "01-02-2003", "--writepara", "P.004=1", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(controller_.ValueOf(0x001), "999");
  EXPECT_EQ(controller_.ValueOf(0x002), "222");
  EXPECT_NE(run.out.find("Ed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("01-02-2003"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("P.001 = "), std::string::npos) << run.out;
  // Two 0x10 writes are the file's two parameters; P.004 from --writepara is never sent.
  EXPECT_EQ(CountRequests(0x10), 2) << "the job ends after the report: no --writepara";
}

TEST_F(BatchJob, WriteCtrlEndsWithTheFileOrVersionFault) {
  // This version differs from the controller's only in letter case, and it still counts as a
  // different version, giving exit code 20.
  sk::test::WriteFileBytes("other.xml", ParameterFile("kvb-s 1.2 100% OK", kTwoParameters));
  struct Case {
    const char *file;
    int exitCode;
    const char *err;
  };
  for (const Case &c : {Case{"other.xml", 20,
                             "Software-versions don't match!\nProfile- and functionvalues may have changed,\n"
                             "so unexpected behavior could be the result!\n"},
                        Case{"missing.xml", 30, "Error reading file!\n"}}) {
    const JobRun run = Run({"--quiet", "--writectrl", c.file, "--comport", "COM5"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.file;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.file << ": " << run.err;
    EXPECT_EQ(CountRequests(0x10), 0) << c.file;
  }
}

// A value that the controller's Latin-1 cannot hold ends the job as a file that cannot be read, naming
// the character and the parameter, and nothing goes to the controller; "\xC3\xA9" of a UTF-8 file is
// the Latin-1 character it names and goes to the controller as its byte.
TEST_F(BatchJob, WriteCtrlTakesTheFilesTextsAndRefusesWhatLatin1CannotHold) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<parameterlist version=\"" +
                           kVersion + "\">\r\n<parameter ncode=\"2\" pdef=\"222\"/>\r\n";
  // The raw bytes encode U+20AC in UTF-8, and reference.xml writes the same character as a
  // character reference; both are refused alike.
  sk::test::WriteFileBytes("euro.xml",
                           utf8 + "<parameter ncode=\"1\" pdef=\"5 \xE2\x82\xAC\"/>\r\n</parameterlist>\r\n");
  sk::test::WriteFileBytes("reference.xml",
                           ParameterFile(kVersion, "<parameter ncode=\"1\" pdef=\"5 &#x20AC;\"/>\r\n"));
  for (const char *file : {"euro.xml", "reference.xml"}) {
    const JobRun run = Run({"--quiet", "--writectrl", file, "--comport", "COM5"});
    EXPECT_EQ(run.exitCode, 30) << file;
    EXPECT_NE(run.err.find("P.001: The character U+20AC of \"5 <U+20AC>\" has no ISO-8859-1 form.\n"),
              std::string::npos)
        << file << ": " << run.err;
    EXPECT_NE(run.err.find("Error reading file!\n"), std::string::npos) << file << ": " << run.err;
    EXPECT_EQ(CountRequests(0x10), 0) << file;
  }

  sk::test::WriteFileBytes("latin1.xml",
                           utf8 + "<parameter ncode=\"1\" pdef=\"\xC3\xA9\"/>\r\n</parameterlist>\r\n");
  const JobRun run = Run({"--quiet", "--writectrl", "latin1.xml", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(controller_.ValueOf(0x001), "\xE9");
}

// A file without parameter elements is an empty list: writing it sends the mode switch and no parameter.
TEST_F(BatchJob, WriteCtrlOfAFileWithoutParametersSendsOnlyTheModeSwitch) {
  sk::test::WriteFileBytes("none.xml", ParameterFile(kVersion, "<kvbidlist/>\r\n"));
  const JobRun run = Run({"--writectrl", "none.xml", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Writing parameters to controller!\nDone!\n"), std::string::npos) << run.out;
  // At least one 0x03 request and no 0x10 or 0x11 requests go out.
  EXPECT_GE(CountRequests(0x03), 1) << "the mode switch";
  EXPECT_EQ(CountRequests(0x10), 0);
  EXPECT_EQ(CountRequests(0x11), 0);
}

TEST_F(BatchJob, ReadCtrlWritesTheWholeListToAFileOrStandardOutput) {
  JobRun run = Run({"--readctrl", "read.xml", "--editor", "Ed", "--comport", "COM5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string file = sk::test::ReadFileBytes("read.xml");
  EXPECT_NE(file.find("version=\"" + kVersion + "\""), std::string::npos);
  EXPECT_NE(file.find("editor=\"Ed\""), std::string::npos);
  const auto count = [](const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("<parameter ", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(file), sim::BuiltInParameters().size());
  EXPECT_NE(run.out.find("Writing data to file!\nDone!\n"), std::string::npos);

  run = Run({"--quiet", "--readctrl", "-", "--comport", "COM5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With --quiet and "-" the output must begin with the XML declaration, with no banner or status
  // line in front of it.
  EXPECT_EQ(run.out.rfind("<?xml", 0), 0u) << "nothing but the file on standard output";
  EXPECT_EQ(count(run.out), sim::BuiltInParameters().size());
}

TEST_F(BatchJob, ReadCtrlIntoAFileThatCannotBeWritten) {
  const JobRun run = Run({"--readctrl", "no-such-folder/read.xml", "--comport", "COM5"});
  // The write error goes to standard output, not to standard error, and gives exit code 31.
  EXPECT_EQ(run.exitCode, 31);
  EXPECT_NE(run.out.find("Error writing file!\n"), std::string::npos);
}

} // namespace

namespace {

TEST_F(BatchJob, DateAndTimeAreWrittenAndRead) {
  // --writetime without a value takes the PC's date and time.
  JobRun run = Run({"--jumptopara", "--writetime", "--comport", "COM5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.size() - 6), "Done!\n");
  const DateTimeTexts pc = PcDateTime();
  const auto clock = timeSwitch_.GetClock();
  // Only the year is compared, taken from position 6 of the PC's date text.
  EXPECT_EQ(clock.year, std::stoi(pc.date.substr(6)));

  timeSwitch_.SetClock({2031, 3, 9, 6, 7, 8});
  run = Run({"--quiet", "--jumptopara", "--readdatetime", "--jumpfrompara", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Date: 2031-03-09\nTime: 06:07:08\n");
  EXPECT_FALSE(controller_.InParametrisation());
  // Each of the two runs closes the port once.
  EXPECT_EQ(fake::Disconnects(), 2);
}

TEST_F(BatchJob, DateAndTimeFailures) {
  // 100 requests of 0xEF go unanswered, more than the job sends before it gives up.
  controller_.InjectNoAnswer(100, 0xEF);
  JobRun run = Run({"--jumptopara", "--readdatetime", "--jumpfrompara", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(run.err, "Failed!\n");
  // Leaving parametrisation is never sent: the first failed action ends the job.
  EXPECT_EQ(CountRequests(0x04), 0) << "a failure ends the job";

  // The clock writes go unanswered: there is no write result to name a code.
  controller_.InjectNoAnswer(100, 0x10);
  // With "5" given to --writetime and the 0x10 writes unanswered, the job ends with exit code 1
  // rather than the 12 of a failed read.
  run = Run({"--writetime", "5", "--comport", "COM5"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "Failed!\n");
}

} // namespace
