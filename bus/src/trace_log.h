#pragma once
// The library's trace: one file per day (KVB_VOV2_YYYYMMDD.log, in the current directory, or the user's
// state folder when that cannot be written) at the level that KVB_LOG.ini sets ([TRACE] TraceLevel, 0
// when missing) or the program's KVB_TRACE_LEVEL for one run. A line is made whole in the thread that
// traces and queued; a writer thread writes the lines in the order they were traced, so no thread that
// traces (the port thread least of all) waits for the file. The file is opened once, with the first
// line written.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/src/pi_mutex.h"
#include "bus/src/trace_sink.h"

#include "kvb_vov2.h"

namespace kvb {

// The environment variable through which the program sets the trace level (0 to 6) for one run; it wins
// over KVB_LOG.ini.
inline constexpr const char *kTraceLevelVariable = KVB_TRACE_LEVEL_ENV;

// One trace line's text from a printf format and its arguments, cut to the longest line the log takes.
std::string FormatTraceText(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

class TraceLog {
public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Reads the level from KVB_TRACE_LEVEL or KVB_LOG.ini.
  TraceLog();
  // For tests: a given level and wall clock (for the date of the file and of each line).
  TraceLog(int level, WallClock wallClock);
  ~TraceLog();
  TraceLog(const TraceLog &) = delete;
  TraceLog &operator=(const TraceLog &) = delete;

  void Write(int level, const char *tag, const char *text);
  void Writef(int level, const char *tag, const char *format, ...) __attribute__((format(printf, 4, 5)));
  // Level 0 writes nothing at all, not even lines of level 0.
  bool Enabled(int level) const {
    const int current = mTraceLevel.load(std::memory_order_relaxed);
    return current > 0 && level <= current;
  }
  int Level() const { return mTraceLevel.load(); }
  // Waits until every line traced so far is in the file.
  void Flush();
  // The shut-down: the lines traced so far are written, nothing more is taken and the file is closed.
  void Close();

  // The level KVB_TRACE_LEVEL, else KVB_LOG.ini (current directory first, then the user's folder) asks for.
  static int ReadLevelFromIni();

  // Between these two (they nest), the lines the calling thread traces wait in that thread and are
  // queued at the last end, in their place among every other thread's lines: a thread that holds the
  // port's send lock never takes the queue's lock too. A log outlives the gatherings that hold its
  // lines; Flush() is not called while gathering.
  static void GatherLines();
  static void QueueGatheredLines();

  // For tests: called in the tracing thread before it takes the queue's lock. Set while no other
  // thread traces.
  void SetQueueHook(std::function<void()> hook) { mQueueHook = std::move(hook); }

private:
  struct Line {
    uint64_t number; // the line's place in the file: lines are numbered as they are traced
    std::string text;
    int ms;         // the line's milliseconds, for the separator of levels 5 and 6
    bool separated; // the trace level was above 4: a pause of more than 3 ms gets a separator
    int year;       // the line's date names the file
    int month;
    int day;
  };

  // What a thread traced while it gathers lines, line by line with its log.
  struct Gathering {
    int depth = 0;
    std::vector<TraceLog *> logs;
    std::vector<Line> lines;
  };
  static Gathering &ThisThreadsGathering();

  void Start();
  void Queue(Line *first, Line *last);
  void WriterLoop();
  void WriteOut(const Line &line);

  // The queue, shared by every thread that traces: a port thread at real-time priority never waits
  // behind a preempted one.
  PiMutex mQueueLock;
  std::condition_variable_any mQueued;
  std::condition_variable_any mWritten;
  std::deque<Line> mQueue;
  std::atomic<uint64_t> mNumbered{0}; // lines numbered so far
  uint64_t mWrittenUpTo = 0;          // the lines numbered below it are written (or lost at the shut-down)
  bool mClosing = false;
  std::thread mWriter;
  // Lines queued before a line numbered earlier, which they wait for; the writer's own.
  std::map<uint64_t, Line> mAhead;
  std::function<void()> mQueueHook;
  // The file and what the writer keeps of it; the writer's own, and Close's once it has ended.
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

// The sink of the exports and the port list: it writes to the library's one trace log.
std::unique_ptr<TraceSink> MakeLibraryTraceSink();

} // namespace kvb
