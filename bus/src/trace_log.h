#pragma once
// The library's trace: one file per day (KVB_VOV2_YYYYMMDD.log, current directory) at the level that
// KVB_LOG.ini sets ([TRACE] TraceLevel, 0 when missing). One mutex around each line; the file is
// opened once, with the first line written.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kvb {

class TraceLog {
public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Reads the level from KVB_LOG.ini in the current directory.
  TraceLog();
  // For tests: a given level and wall clock (for the date of the file and of each line).
  TraceLog(int level, WallClock wallClock);
  ~TraceLog();
  TraceLog(const TraceLog &) = delete;
  TraceLog &operator=(const TraceLog &) = delete;

  void write(int level, const char *tag, const char *text);
  void writef(int level, const char *tag, const char *format, ...) __attribute__((format(printf, 4, 5)));
  // Level 0 writes nothing at all, not even lines of level 0.
  bool enabled(int level) const {
    const int current = mTraceLevel.load(std::memory_order_relaxed);
    return current > 0 && level <= current;
  }
  int level() const { return mTraceLevel.load(); }
  // The shut-down: nothing more is written and the file is closed.
  void close();

  // The level KVB_LOG.ini in the current directory asks for.
  static int ReadLevelFromIni();

private:
  void start();

  std::mutex mLock;
  int mFile = -1;
  const std::string mPrefix = "KVB_VOV2";
  std::atomic<int> mTraceLevel{0};
  int mLastMs = 0;
  bool mRefusalReported = false; // a trace name that is no regular file is named once on stderr
  WallClock mWallClock;
};

// The library's one trace log. Holders keep it alive with their copy, so a shut-down never frees it
// under a writer; after the shut-down it writes nothing.
std::shared_ptr<TraceLog> LibraryTraceLog();
// Creates it from KVB_LOG.ini when there is none; returns it.
std::shared_ptr<TraceLog> EnsureLibraryTraceLog();
// Level 0, file closed, library-wide reference cleared.
void ShutDownLibraryTraceLog();
// For tests: installs a given trace log as the library's.
void SetLibraryTraceLog(std::shared_ptr<TraceLog> log);

} // namespace kvb
