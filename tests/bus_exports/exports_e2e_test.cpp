// The shared library as its callers see it: its symbols, and a pseudo-terminal offered through
// KVB_PORTS.ini that is listed, connected, carries frames both ways and is disconnected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "tests/common/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/queue_event_target.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using sk::events::PostedMessage;
using sk::test::QueueEventTarget;

constexpr uint32_t kListMessage = 0x9000;
constexpr uint32_t kPortMessage = 0x9001;
constexpr const char *kHelperPortVariable = "SK_SECOND_PROCESS_PORT";

// What a binutils tool prints about the library.
std::string LibraryListing(const std::vector<std::string> &tool) {
  std::vector<std::string> argv = tool;
  argv.emplace_back(KVB_LIBRARY_FILE);
  return sk::test::RunProcess(argv, 60s).out;
}

TEST(SharedLibrary, ExportsExactlyTheEighteenFunctions) {
  const std::string output = LibraryListing({"nm", "-D", "--defined-only"});
  std::set<std::string> symbols;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // A lower-case kind is a local symbol (the fuzz build's coverage bounds): no export.
    const size_t name = line.rfind(' ');
    if (name != std::string::npos && name >= 1 && std::islower(static_cast<unsigned char>(line[name - 1]))) {
      continue;
    }
    symbols.insert(line.substr(name + 1));
  }
  const std::set<std::string> expected = {
      "KVB_getDLLVersion",
      "KVB_startEventHandling",
      "KVB_getAllPorts",
      "KVB_getInterfaceName",
      "KVB_getInterfaceType",
      "KVB_isInterfaceFree",
      "KVB_getInterfaceIdByName",
      "KVB_connectEvent",
      "KVB_connectEventWithType",
      "KVB_disconnect",
      "KVB_getBusType",
      "KVB_sendFrame",
      "KVB_getFrame",
      "KVB_startPromisciousMode",
      "KVB_stopPromisciousMode",
      "KVB_readNextPromisciousModeRecord",
      "KVB_deletePromisciousModeRecords",
      "KVB_writeToLog",
  };
  EXPECT_EQ(symbols, expected);
  EXPECT_NE(LibraryListing({"objdump", "-p"}).find("SONAME               libKVB_VOV2.so.2"),
            std::string::npos);
}

// Exits 0 when the library knows no port yet and answers every call on one as on an unknown port.
[[noreturn]] void ExitWhetherNoPortIsKnown() {
  char buf[16];
  uint8_t cmd, addr, data[4];
  int32_t len;
  EXPECT_EQ(KVB_getAllPorts(), KVB_ERR_FEW_PORTS);
  EXPECT_EQ(KVB_getInterfaceName(0, buf, sizeof buf), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(KVB_getInterfaceType(0), KVB_ERR_UNKNOWN_PORT);
  EXPECT_FALSE(KVB_isInterfaceFree(0));
  EXPECT_EQ(KVB_getInterfaceIdByName("COM1"), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(KVB_disconnect(0), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(KVB_getBusType(0), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(KVB_sendFrame(0, 1, 0x20, 0x05, 0, nullptr), KVB_ERR_UNKNOWN_PORT);
  EXPECT_EQ(KVB_getFrame(0, &cmd, &addr, sizeof data, data, &len), KVB_ERR_UNKNOWN_PORT);
  EXPECT_FALSE(KVB_startPromisciousMode(0, 4));
  EXPECT_EQ(KVB_getDLLVersion(buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "02.01.03");
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(SharedLibrary, BeforeStartUpNoPortIsKnown) {
  // The library keeps the ports it found for the life of the process, so only a fresh process has
  // none: the thread-safe style runs the statement in a new run of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhetherNoPortIsKnown(), ::testing::ExitedWithCode(0), "");
}

// The master end of a pseudo-terminal whose slave end is offered as a port.
class Line {
public:
  Line() {
    int slave = -1;
    char name[256];
    if (openpty(&mMaster, &slave, name, nullptr, nullptr) == 0) {
      mSlavePath = name;
      close(slave); // the library opens it by path
    }
  }
  ~Line() {
    if (mMaster >= 0) {
      close(mMaster);
    }
  }
  bool ok() const { return mMaster >= 0; }
  const std::string &slavePath() const { return mSlavePath; }
  // The port's device hangs up, as when the bus peer goes away.
  void hangUp() {
    close(mMaster);
    mMaster = -1;
  }

  void write(const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(::write(mMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Collects bytes until count arrived or the time-out passed.
  std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> bytes;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd fd{mMaster, POLLIN, 0};
      if (poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN) != 0) {
        uint8_t chunk[256];
        const ssize_t got = ::read(mMaster, chunk, sizeof chunk);
        if (got > 0) {
          bytes.insert(bytes.end(), chunk, chunk + got);
        }
      }
    }
    return bytes;
  }

private:
  int mMaster = -1;
  std::string mSlavePath;
};

// The next message of the code, passing over others; none when it did not come in time.
std::optional<PostedMessage> WaitFor(QueueEventTarget &target, uint32_t code,
                                     std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const auto next = target.WaitNext(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    if (next && next->wParam == code) {
      return next;
    }
  }
  return std::nullopt;
}

void OfferPort(const std::string &path) {
  sk::test::WriteFileBytes("KVB_PORTS.ini", "[PORTS]\nCOM200=" + path + "\n");
}

// Run by the test below in a second process: the port is held by the first one.
TEST(SecondProcess, CannotOpenAPortThatIsInUse) {
  const char *path = std::getenv(kHelperPortVariable);
  if (path == nullptr) {
    GTEST_SKIP() << "runs only as the helper of PseudoTerminalPort.IsListedConnectedUsedAndDisconnected";
  }
  OfferPort(path);
  QueueEventTarget list, port;
  ASSERT_EQ(KVB_startEventHandling(list.Handle(), kListMessage) <= 0, true);
  const int id = KVB_getInterfaceIdByName("COM200");
  ASSERT_GE(id, 0);
  EXPECT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_MASTER, false),
            KVB_ERR_PORT_BUSY);
  EXPECT_TRUE(WaitFor(port, KVB_EVENT_ERROR).has_value())
      << "the reason is posted before the connect returns";
  EXPECT_FALSE(KVB_isInterfaceFree(id));
  EXPECT_EQ(KVB_disconnect(id), 0);
  EXPECT_TRUE(KVB_isInterfaceFree(id));
  EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0);
}

int RunSecondProcess(const std::string &portPath) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  env.push_back(std::string(kHelperPortVariable) + "=" + portPath);
  std::vector<char *> envp;
  for (auto &e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=SecondProcess.CannotOpenAPortThatIsInUse";
  char *argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ShortFrame(uint8_t cmd, uint8_t addr) {
  return {0x10, cmd, addr, static_cast<uint8_t>(cmd + addr), 0x04};
}

std::vector<uint8_t> LongFrame(uint8_t cmd, uint8_t addr, const std::vector<uint8_t> &data) {
  const auto length = static_cast<uint8_t>(data.size() + 2);
  std::vector<uint8_t> frame = {0x02, length, length, 0x02, cmd, addr};
  uint8_t sum = static_cast<uint8_t>(cmd + addr);
  for (const uint8_t byte : data) {
    frame.push_back(byte);
    sum = static_cast<uint8_t>(sum + byte);
  }
  frame.push_back(sum);
  frame.push_back(0x04);
  return frame;
}

// Sends a short frame to station 5, checks it on the line and answers it. The port thread empties the
// line once when it starts, which may swallow an early answer: the exchange is tried again then.
bool Exchange(Line &line, QueueEventTarget &port, int id, const std::vector<uint8_t> &answer) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (KVB_sendFrame(id, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr) != 0) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    EXPECT_EQ(line.read(5, 2000ms), ShortFrame(0x20, 0x05));
    const auto sent = WaitFor(port, KVB_EVENT_FRAME_SENT);
    EXPECT_TRUE(sent.has_value());
    if (sent) {
      EXPECT_EQ(sent->lParam & 0xFFFF, static_cast<uint32_t>(id));
    }
    line.write(answer);
    if (WaitFor(port, KVB_EVENT_FRAME_RECEIVED, 1000ms)) {
      return true;
    }
  }
  return false;
}

// The day's trace file in the current folder.
std::string TraceLogText() {
  for (const auto &file : std::filesystem::directory_iterator(".")) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("KVB_VOV2_") && name.ends_with(".log")) {
      return sk::test::ReadFileBytes(file.path());
    }
  }
  return {};
}

// The library's first start-up in the process: the port's id and the trace's numbers are the first.
void ListConnectUseAndDisconnect() {
  Line line;
  ASSERT_TRUE(line.ok());
  OfferPort(line.slavePath());
  // A call of an earlier test (KVB_getDLLVersion) may have opened the trace log without this trace
  // level; it is read again only once the shut-down has closed it.
  EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0);
  sk::test::WriteFileBytes("KVB_LOG.ini", "[TRACE]\nTraceLevel=2\n");
  QueueEventTarget list, port;

  const int watch = KVB_startEventHandling(list.Handle(), kListMessage);
  EXPECT_LE(watch, 0);
  const auto listed = WaitFor(list, KVB_EVENT_PORT_NEW, 1000ms);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->message, kListMessage);
  const int id = KVB_getInterfaceIdByName("COM200");
  EXPECT_EQ(id, 0) << "ports of KVB_PORTS.ini come first";
  EXPECT_EQ(static_cast<int>(listed->lParam), id);
  EXPECT_EQ(KVB_getInterfaceType(id), KVB_PORT_OTHER);

  ASSERT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_MASTER, false), id);
  EXPECT_FALSE(KVB_isInterfaceFree(id));
  EXPECT_EQ(KVB_getBusType(id), KVB_BUS_MASTER);
  ASSERT_TRUE(WaitFor(port, KVB_EVENT_FREE_TO_SEND).has_value());

  EXPECT_EQ(RunSecondProcess(line.slavePath()), 0) << "a second process must get -200";

  ASSERT_TRUE(Exchange(line, port, id, ShortFrame(0x21, 0x05)));
  uint8_t cmd = 0, addr = 0, buf[550];
  int32_t len = -1;
  EXPECT_EQ(KVB_getFrame(id, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_SHORT);
  EXPECT_EQ(cmd, 0x21);
  EXPECT_EQ(addr, 0x05);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(KVB_getFrame(id, &cmd, &addr, sizeof buf, buf, &len), KVB_ERR_NO_DATA);

  EXPECT_EQ(KVB_disconnect(id), 0);
  EXPECT_TRUE(KVB_isInterfaceFree(id));
  EXPECT_EQ(KVB_sendFrame(id, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr), KVB_ERR_PORT_NOT_OPEN);
  EXPECT_EQ(KVB_disconnect(id), KVB_ERR_PORT_NOT_OPEN);
  KVB_writeToLog("note of the caller");
  EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0);
  EXPECT_EQ(KVB_getInterfaceIdByName("COM200"), id) << "the list stays after the shut-down";

  const std::string log = TraceLogText();
  KVB_writeToLog("after the shut-down");
  EXPECT_EQ(TraceLogText(), log) << "nothing is traced after the shut-down";
  for (const std::string expected :
       {"KVB_startEventHandling - called  Hwnd ",
        "readInterfaceList - found Port COM200 give ID 0 - ist Type 0", "KVB_USBEvent - Sende new Port",
        "KVB_connectEventwithType() - called on port: 0 - type: 2 - with bus search: false",
        "KVB_sendFrame - called  on Port Nr 0", "KVB_getFrame - no Data", "COM-Port - Port closed",
        "KVB_connectEvent - TimePeriode aufgel\xEF\xBF\xBDst", "KVB_EXTERNLOG! - note of the caller"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

TEST(PseudoTerminalPort, IsListedConnectedUsedAndDisconnected) {
  // The library keeps its port list for the life of the process: a fresh run of this program starts it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ListConnectUseAndDisconnect();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A pseudo-terminal offered as COM200 to a started library.
class OfferedPort : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    OfferPort(line.slavePath());
    // Without a plug watch (no udev here) the ports are still listed, which is all this needs.
    (void)KVB_startEventHandling(list.Handle(), kListMessage);
    id = KVB_getInterfaceIdByName("COM200");
    ASSERT_GE(id, 0);
  }
  void TearDown() override { EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0); }

  Line line;
  QueueEventTarget list, port;
  int id = -1;
};

// Frames through the real port thread whose data do not fit the caller's buffer stay for the next read.
TEST_F(OfferedPort, AnswersAndCapturedRecordsWaitForALargeEnoughBuffer) {
  ASSERT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_MASTER, false), id);
  EXPECT_FALSE(KVB_startPromisciousMode(id, std::numeric_limits<int32_t>::max())) << "cannot be had";
  ASSERT_TRUE(KVB_startPromisciousMode(id, 4));

  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(Exchange(line, port, id, LongFrame(0x21, 0x05, data)));

  uint8_t cmd = 0, addr = 0, buf[550];
  int32_t len = -1;
  EXPECT_EQ(KVB_getFrame(id, &cmd, &addr, 9, buf, &len), KVB_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, -1);
  ASSERT_EQ(KVB_getFrame(id, &cmd, &addr, 10, buf, &len), KVB_FRAME_LONG);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), data);
  EXPECT_EQ(cmd, 0x21);

  // The ring holds what the port received (its own frame is not read back from the line).
  EXPECT_EQ(KVB_readNextPromisciousModeRecord(id, &cmd, &addr, 4, buf, &len), KVB_ERR_BUFFER_TOO_SMALL);
  ASSERT_EQ(KVB_readNextPromisciousModeRecord(id, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_LONG);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(KVB_readNextPromisciousModeRecord(id, &cmd, &addr, sizeof buf, buf, &len), KVB_ERR_NO_DATA);

  line.write(ShortFrame(0x30, 0x07));
  ASSERT_TRUE(WaitFor(port, KVB_EVENT_PROM_RECORD).has_value()) << "reading the ring empty re-arms the event";
  EXPECT_TRUE(KVB_deletePromisciousModeRecords(id));
  EXPECT_EQ(KVB_readNextPromisciousModeRecord(id, &cmd, &addr, sizeof buf, buf, &len), KVB_ERR_NO_DATA);
  EXPECT_TRUE(KVB_stopPromisciousMode(id));
  EXPECT_EQ(KVB_readNextPromisciousModeRecord(id, &cmd, &addr, sizeof buf, buf, &len),
            KVB_ERR_NO_PROM_BUFFER);

  EXPECT_EQ(KVB_disconnect(id), 0);
}

TEST_F(OfferedPort, TheLongestFrameFillsTheFrameBuilderAndAnEmptyLongFrameIsShort) {
  ASSERT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_MASTER, false), id);
  const std::vector<uint8_t> data(247, 0x11);
  ASSERT_EQ(KVB_sendFrame(id, KVB_FRAME_LONG, 0x20, 0x05, 247, data.data()), 0);
  const auto longest = line.read(255, 3000ms);
  EXPECT_EQ(longest, LongFrame(0x20, 0x05, data));
  EXPECT_EQ(longest.size(), 255u);

  // The port waits for an answer to the first frame; the second goes out after it or its time-out.
  ASSERT_EQ(KVB_sendFrame(id, KVB_FRAME_LONG, 0x22, 0x05, 0, nullptr), 0);
  EXPECT_EQ(line.read(5, 3000ms), ShortFrame(0x22, 0x05));
  EXPECT_EQ(KVB_sendFrame(id, KVB_FRAME_LONG, 0x22, 0x05, 248, data.data()), KVB_ERR_DATA_TOO_LONG);
  EXPECT_EQ(KVB_disconnect(id), 0);
}

TEST_F(OfferedPort, ADetectionPhaseArrivesAsItsSixteenBitForm) {
  ASSERT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_PHASE2, true), id);
  const auto connected = WaitFor(port, KVB_EVENT_CONNECTED);
  ASSERT_TRUE(connected.has_value());
  EXPECT_EQ(connected->lParam, (0xFFFEu << 16) | static_cast<uint32_t>(id));
  EXPECT_EQ(KVB_disconnect(id), 0);
}

// A device that hangs up is reported once as a lost link (501) to the port's target; the port is
// closed, so a send is refused at once instead of waiting for an answer.
TEST_F(OfferedPort, AHungUpPortIsReportedLostOnce) {
  ASSERT_EQ(KVB_connectEventWithType(id, port.Handle(), kPortMessage, KVB_BUS_MASTER, false), id);
  line.hangUp();
  std::optional<PostedMessage> lost;
  for (int i = 0; i < 10 && !lost; ++i) {
    const auto error = WaitFor(port, KVB_EVENT_ERROR);
    if (error && (error->lParam >> 16) == KVB_ERROR_QUEUE_DROPPED) {
      lost = error;
    }
  }
  ASSERT_TRUE(lost.has_value());
  EXPECT_FALSE(WaitFor(port, KVB_EVENT_ERROR, 300ms).has_value()) << "reported once";
  const int32_t busType = KVB_getBusType(id);
  EXPECT_TRUE(busType == KVB_ERR_PORT_NOT_OPEN || busType == KVB_ERR_UNKNOWN_PORT) << busType;
  const int sent = KVB_sendFrame(id, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr);
  EXPECT_TRUE(sent == KVB_ERR_PORT_NOT_OPEN || sent == KVB_ERR_UNKNOWN_PORT) << sent;
  // No plug event comes for a pseudo-terminal: the library takes the port off the list itself. The
  // list lives as long as the process, so the ports of earlier tests in it may go in the same scan.
  std::optional<PostedMessage> gone;
  for (int i = 0; i < 10 && !gone; ++i) {
    gone = WaitFor(list, KVB_EVENT_PORT_LOST);
    if (!gone) {
      break;
    }
    if (gone->lParam != static_cast<uint32_t>(id)) {
      gone.reset();
    }
  }
  ASSERT_TRUE(gone.has_value()) << "port " << id << " was not reported lost";
  EXPECT_EQ(KVB_getBusType(id), KVB_ERR_UNKNOWN_PORT) << "the entry went with its port";
  EXPECT_EQ(KVB_disconnect(id), KVB_ERR_UNKNOWN_PORT);
}

} // namespace
