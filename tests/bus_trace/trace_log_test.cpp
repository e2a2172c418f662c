#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/src/send_lock.h"
#include "bus/src/trace_log.h"
#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace kvb {
namespace {

using namespace std::chrono_literals;
using SysTime = std::chrono::system_clock::time_point;

// A settable wall clock, shared with the log under test.
struct FakeWall {
  std::atomic<int64_t> ms{0};
  TraceLog::WallClock clock() {
    return [this] { return SysTime(std::chrono::milliseconds(ms.load())); };
  }
};

// Local noon of a fixed day, so the date does not depend on the machine's time zone.
int64_t LocalNoonMs(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

std::vector<std::string> Lines(const std::string &bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class TraceLogFile : public ::testing::Test {
protected:
  void SetUp() override {
    for (const auto &entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove_all(entry.path());
    }
    wall.ms = LocalNoonMs(2016, 11, 2);
  }
  std::string logBytes() { return sk::test::ReadFileBytes("KVB_VOV2_20161102.log"); }

  FakeWall wall;
};

TEST_F(TraceLogFile, WithoutIniNothingIsWrittenAndNoFileMade) {
  TraceLog log;
  EXPECT_EQ(log.Level(), 0);
  log.Write(0, "tag", "text");
  log.Write(1, "tag", "text");
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    ADD_FAILURE() << "unexpected file " << entry.path();
  }
}

TEST_F(TraceLogFile, LevelComesFromIniSectionTrace) {
  sk::test::WriteFileBytes("KVB_LOG.ini", "[OTHER]\nTraceLevel=6\n[TRACE]\nTraceLevel=3\n");
  EXPECT_EQ(TraceLog::ReadLevelFromIni(), 3);
  sk::test::WriteFileBytes("KVB_LOG.ini", "[TRACE]\nSomething=1\n");
  EXPECT_EQ(TraceLog::ReadLevelFromIni(), 0);
}

TEST_F(TraceLogFile, AnIniThatIsNoRegularFileIsLevelZeroAndNeverBlocks) {
  {
    // A reader that waited for the FIFO's writer would get this level.
    sk::test::FifoFeeder fifo("KVB_LOG.ini", "[TRACE]\nTraceLevel=3\n");
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(TraceLog::ReadLevelFromIni(), 0);
  }
  std::filesystem::create_symlink("/dev/zero", "KVB_LOG.ini");
  EXPECT_EQ(TraceLog::ReadLevelFromIni(), 0);
  std::filesystem::remove("KVB_LOG.ini");
  std::filesystem::create_directory("KVB_LOG.ini");
  EXPECT_EQ(TraceLog::ReadLevelFromIni(), 0);
}

TEST_F(TraceLogFile, ALogNameThatIsNoRegularFileTakesNoLine) {
  ASSERT_EQ(::mkfifo("KVB_VOV2_20161102.log", 0644), 0);
  // With a reader on the FIFO a blocking open would go through and the lines would land here.
  const int reader = ::open("KVB_VOV2_20161102.log", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    TraceLog log(1, wall.clock());
    log.Write(1, "tag", "text");
  }
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// A link under the trace's name (to a file, or dangling, where following it would create the
// target), a folder or a FIFO: the lines go nowhere, nothing outside the name changes, and stderr
// says so once however many lines were refused.
TEST_F(TraceLogFile, ALogNameThatIsALinkOrNoFileIsRefusedOnceOnStderr) {
  struct Case {
    const char *what;
    std::function<void()> plant;
  };
  const std::string log = "KVB_VOV2_20161102.log";
  const Case cases[] = {
      {"link to a file",
       [&] {
         sk::test::WriteFileBytes("target.txt", "kept\n");
         std::filesystem::create_symlink("target.txt", log);
       }},
      {"dangling link", [&] { std::filesystem::create_symlink("created-through-link.txt", log); }},
      {"folder", [&] { std::filesystem::create_directory(log); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove_all(entry.path());
    }
    c.plant();
    testing::internal::CaptureStderr();
    {
      TraceLog trace(1, wall.clock());
      trace.Write(1, "tag", "from KVB_PORTS.ini");
      trace.Write(1, "tag", "again");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists("created-through-link.txt"));
    if (std::filesystem::exists("target.txt")) {
      EXPECT_EQ(sk::test::ReadFileBytes("target.txt"), "kept\n");
    }
    EXPECT_NE(said.find(log), std::string::npos) << said;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    EXPECT_EQ(said.find(log), said.rfind(log)) << "said once: " << said;
  }
}

TEST_F(TraceLogFile, LevelOneFileStartsWithTheStartLineAndKeepsOnlyItsLevel) {
  TraceLog log(1, wall.clock());
  log.Write(1, "KVB_getDLLVersion", "called");
  log.Write(2, "SetCommState", "OK");
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 2u) << logBytes();
  const std::regex head(R"(11/02/2016 12:00:00\.000 - +\d+, ?-?\d+, ?\d+ - )");
  EXPECT_TRUE(std::regex_search(lines[0], head)) << lines[0];
  EXPECT_NE(lines[0].find("Log gestartet: - TraceLevel 1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("KVB_getDLLVersion - called"), std::string::npos);
  EXPECT_EQ(logBytes().substr(logBytes().size() - 2), "\r\n");
}

TEST_F(TraceLogFile, OverlongTextIsCutWithTheNewlineAt1496) {
  TraceLog log(1, wall.clock());
  log.Write(1, "tag", std::string(2000, 'x').c_str());
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].size(), 1496u);
  EXPECT_EQ(lines[1].back(), 'x');
}

TEST_F(TraceLogFile, OverlongTagGivesTheTooLongText) {
  TraceLog log(1, wall.clock());
  log.Write(1, std::string(1600, 't').c_str(), "text");
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" - zu langes Infofeld!!!"), std::string::npos);
  EXPECT_EQ(lines[1].find("ttt"), std::string::npos);
}

TEST_F(TraceLogFile, SeparatorAtLevelFiveComparesMilliseconds) {
  TraceLog log(5, wall.clock());
  wall.ms += 2; // 2 ms after the start line: no separator
  log.Write(5, "a", "close");
  wall.ms += 10;
  log.Write(5, "b", "later");
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 4u) << logBytes();
  EXPECT_NE(lines[1].find("a - close"), std::string::npos);
  EXPECT_EQ(lines[2], std::string(40, '#'));
  EXPECT_EQ(lines[3].rfind(' ', 0), 0u) << "the line after a separator begins with a blank";
  EXPECT_NE(lines[3].find("b - later"), std::string::npos);
}

TEST_F(TraceLogFile, ARunPastMidnightKeepsTheFirstDaysFile) {
  TraceLog log(1, wall.clock());
  wall.ms += 13 * 3600 * 1000;
  log.Write(1, "tag", "next day");
  log.Flush();
  EXPECT_NE(logBytes().find("next day"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
            1);
}

TEST_F(TraceLogFile, LinesOfManyThreadsStayWhole) {
  TraceLog log(3, wall.clock());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) {
        log.Writef(3, "thread", "writer %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
      }
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 1u + 800u);
  const std::regex whole(R"(.* - thread - writer (\d) line \d+ ([a-d])\2{99}$)");
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
  }
}

// Lines are queued and written by the log's own thread; the file keeps every one of them, in the order
// they were traced, and the shut-down writes what was still queued before it closes the file.
TEST_F(TraceLogFile, EveryQueuedLineIsWrittenInOrderByTheShutDown) {
  {
    TraceLog log(3, wall.clock());
    for (int i = 0; i < 2000; ++i) {
      log.Writef(3, "order", "line %d", i);
    }
    log.Close();
    log.Write(1, "closed", "not written");
  }
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 2001u);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_NE(lines[static_cast<size_t>(i) + 1].find("order - line " + std::to_string(i)), std::string::npos)
        << lines[static_cast<size_t>(i) + 1];
  }
}

// A thread that gathers its lines queues none of them until its last gathering ends, and they keep
// their place before the lines other threads traced meanwhile.
TEST_F(TraceLogFile, GatheredLinesKeepTheirPlaceAndAreQueuedAtTheLastEnd) {
  TraceLog log(3, wall.clock());
  std::atomic<int> queued{0};
  log.SetQueueHook([&] { ++queued; });
  TraceLog::GatherLines();
  log.Write(3, "gathered", "first");
  TraceLog::GatherLines();
  log.Write(3, "gathered", "second");
  TraceLog::QueueGatheredLines();
  std::thread([&log] { log.Write(3, "other", "third"); }).join();
  EXPECT_EQ(queued.load(), 1) << "only the other thread's line";
  log.Write(3, "gathered", "fourth");
  TraceLog::QueueGatheredLines();
  EXPECT_EQ(queued.load(), 2) << "the gathered lines in one take";
  log.Write(3, "free", "fifth");
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 6u) << logBytes();
  const char *expected[] = {"gathered - first", "gathered - second", "other - third", "gathered - fourth",
                            "free - fifth"};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_NE(lines[i + 1].find(expected[i]), std::string::npos) << lines[i + 1];
  }
}

// A shut-down waits for no thread that gathers: what others traced after its lines is written still,
// and its lines, queued after the shut-down, are not.
TEST_F(TraceLogFile, AShutDownWritesTheLinesBehindAGatheringThread) {
  {
    TraceLog log(3, wall.clock());
    TraceLog::GatherLines();
    log.Write(3, "gathered", "before the shut-down");
    std::thread([&log] { log.Write(3, "other", "behind it"); }).join();
    log.Close();
    TraceLog::QueueGatheredLines();
  }
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 2u) << logBytes();
  EXPECT_NE(lines[1].find("other - behind it"), std::string::npos) << lines[1];
}

// Senders that trace while they hold the send lock and after they let it go: every line is written,
// the held ones in the order the lock was taken, each thread's in its own order.
TEST_F(TraceLogFile, LinesTracedUnderTheSendLockKeepTheLocksOrder) {
  constexpr int kThreads = 4;
  constexpr int kSends = 300;
  TraceLog log(3, wall.clock());
  SendLock sendLock;
  int taken = 0; // under sendLock
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) {
        {
          std::lock_guard hold(sendLock);
          const int turn = taken++;
          log.Writef(3, "held", "%d %d %d write", turn, t, i);
          log.Writef(3, "held", "%d %d %d sent", turn, t, i);
        }
        log.Writef(3, "free", "%d %d", t, i);
      }
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  log.Flush();
  const auto lines = Lines(logBytes());
  ASSERT_EQ(lines.size(), 1u + kThreads * kSends * 3u);
  const std::regex held(R"(.* - held - (\d+) (\d) (\d+) (write|sent)$)");
  const std::regex free(R"(.* - free - (\d) (\d+)$)");
  int nextTurn = 0;
  bool writeSeen = false;
  std::vector<int> nextFree(kThreads, 0); // each thread's next line is its send's, then its free line
  for (size_t n = 1; n < lines.size(); ++n) {
    std::smatch m;
    if (std::regex_match(lines[n], m, held)) {
      const int turn = std::stoi(m[1]);
      const int t = std::stoi(m[2]);
      ASSERT_EQ(turn, nextTurn) << "line " << n << ": " << lines[n];
      ASSERT_EQ(std::stoi(m[3]), nextFree[static_cast<size_t>(t)]) << lines[n];
      ASSERT_EQ(m[4] == "write", !writeSeen) << lines[n];
      writeSeen = !writeSeen;
      nextTurn += writeSeen ? 0 : 1;
    } else {
      ASSERT_TRUE(std::regex_match(lines[n], m, free)) << lines[n];
      const auto t = static_cast<size_t>(std::stoi(m[1]));
      ASSERT_EQ(std::stoi(m[2]), nextFree[t]) << "line " << n << ": " << lines[n];
      ++nextFree[t];
    }
  }
  EXPECT_EQ(nextTurn, kThreads * kSends);
}

TEST_F(TraceLogFile, LibraryLogOutlivesItsShutDownForHolders) {
  sk::test::WriteFileBytes("KVB_LOG.ini", "[TRACE]\nTraceLevel=2\n");
  ShutDownLibraryTraceLog();
  EXPECT_EQ(LibraryTraceLog(), nullptr);
  const auto created = EnsureLibraryTraceLog();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(EnsureLibraryTraceLog(), created) << "created once";
  EXPECT_EQ(created->Level(), 2);
  const auto held = LibraryTraceLog();
  ShutDownLibraryTraceLog();
  EXPECT_EQ(LibraryTraceLog(), nullptr);
  EXPECT_EQ(held->Level(), 0);
  held->Write(1, "late", "writer"); // a port thread still holding it: no crash, nothing written
}

} // namespace
} // namespace kvb
