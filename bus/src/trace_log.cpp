#include "bus/src/trace_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <ini.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/regular_file.h"
#include "platform/settings/settings_places.h"

namespace kvb {
namespace {

constexpr size_t kLineBuffer = 1500;
constexpr size_t kCutNewlineAt = 1496;
constexpr int kMaxDirForFullPath = 247;

std::mutex gLibraryLogLock;
std::shared_ptr<TraceLog> gLibraryLog;

int IniHandler(void *user, const char *section, const char *name, const char *value) {
  if (strcasecmp(section, "TRACE") == 0 && strcasecmp(name, "TraceLevel") == 0) {
    *static_cast<int *>(user) = static_cast<int>(std::strtol(value, nullptr, 10));
  }
  return 1;
}

std::string IniPath() {
  const std::filesystem::path found = sk::settings::FindSettingsFile("KVB_LOG.ini", false);
  if (!found.empty() && found.has_parent_path()) {
    return found.string(); // the user's folder
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr && std::strlen(cwd) <= kMaxDirForFullPath) {
    return std::string(cwd) + "/KVB_LOG.ini";
  }
  return "KVB_LOG.ini";
}

// A level 0 to 6 that the program sets for one run; none when unset or not such a number.
std::optional<int> LevelFromEnvironment() {
  const char *value = std::getenv(kTraceLevelVariable);
  if (value == nullptr || value[0] < '0' || value[0] > '6' || value[1] != '\0') {
    return std::nullopt;
  }
  return value[0] - '0';
}

// The file keeps the system's line end: each newline is stored as CR LF.
std::string WithCrLf(const char *line, size_t length) {
  std::string out;
  out.reserve(length + 4);
  for (size_t i = 0; i < length; ++i) {
    if (line[i] == '\n') {
      out += '\r';
    }
    out += line[i];
  }
  return out;
}

void WriteWhole(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return; // write errors on the trace file are not reported
    }
    done += static_cast<size_t>(n);
  }
}

// Only a regular file under the name itself: a link planted under the trace's name would make the
// library append to whatever it points at, and a FIFO or device would block the tracing threads or
// take the lines. -1 when there is none to write to; refused is set when the name is such a thing.
[[nodiscard]] int OpenLogFile(const char *name, bool &refused) {
  refused = false;
  const int fd =
      ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // A link (ELOOP), a folder (EISDIR), a FIFO without reader (ENXIO).
    refused = errno == ELOOP || errno == EISDIR || errno == ENXIO;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refused = true;
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

int TraceLog::ReadLevelFromIni() {
  if (const auto level = LevelFromEnvironment()) {
    return *level;
  }
  int level = 0;
  // Never blocks on a FIFO or device of that name: anything but a readable file is level 0.
  std::string text;
  if (sk::files::ReadRegularFile(IniPath(), text) == 0) {
    ini_parse_string(text.c_str(), IniHandler, &level);
  }
  return level;
}

TraceLog::TraceLog() : TraceLog(ReadLevelFromIni(), [] { return std::chrono::system_clock::now(); }) {}

TraceLog::TraceLog(int level, WallClock wallClock) : mTraceLevel(level), mWallClock(std::move(wallClock)) {
  Start();
}

TraceLog::~TraceLog() {
  Close();
}

void TraceLog::Start() {
  if (mTraceLevel.load() != 0) {
    Writef(0, "Log gestartet:", "TraceLevel %d", mTraceLevel.load());
  }
}

void TraceLog::Close() {
  mTraceLevel.store(0);
  std::thread writer;
  {
    std::lock_guard lock(mQueueLock);
    mClosing = true;
    writer.swap(mWriter);
  }
  mQueued.notify_all();
  if (writer.joinable() && writer.get_id() != std::this_thread::get_id()) {
    writer.join();
  } else if (writer.joinable()) {
    writer.detach();
  }
  std::lock_guard lock(mLock);
  if (mFile >= 0) {
    ::close(mFile);
    mFile = -1;
  }
}

void TraceLog::Flush() {
  std::unique_lock lock(mQueueLock);
  const uint64_t target = mNumbered.load();
  mWritten.wait(lock, [&] { return mWrittenUpTo >= target || !mWriter.joinable(); });
}

TraceLog::Gathering &TraceLog::ThisThreadsGathering() {
  thread_local Gathering gathering;
  return gathering;
}

void TraceLog::GatherLines() {
  ++ThisThreadsGathering().depth;
}

void TraceLog::QueueGatheredLines() {
  Gathering &gathering = ThisThreadsGathering();
  if (gathering.depth == 0 || --gathering.depth > 0 || gathering.lines.empty()) {
    return;
  }
  std::vector<TraceLog *> logs;
  std::vector<Line> lines;
  logs.swap(gathering.logs);
  lines.swap(gathering.lines);
  // The lines of one log in a row go in one take of its queue.
  for (size_t begin = 0; begin < lines.size();) {
    size_t end = begin + 1;
    while (end < lines.size() && logs[end] == logs[begin]) {
      ++end;
    }
    logs[begin]->Queue(lines.data() + begin, lines.data() + end);
    begin = end;
  }
  // Their room stays for the next gathering, so a thread that gathers seldom allocates.
  logs.clear();
  lines.clear();
  gathering.logs.swap(logs);
  gathering.lines.swap(lines);
}

void TraceLog::Queue(Line *first, Line *last) {
  if (first == last) {
    return;
  }
  if (mQueueHook) {
    mQueueHook();
  }
  {
    std::lock_guard lock(mQueueLock);
    if (mClosing) {
      return; // shut down meanwhile
    }
    for (Line *line = first; line != last; ++line) {
      mQueue.push_back(std::move(*line));
    }
    if (!mWriter.joinable()) {
      mWriter = std::thread([this] { WriterLoop(); });
    }
  }
  mQueued.notify_one();
}

// Takes every queued line at once and writes it with the queue let go, so tracing threads only ever
// wait for a push. A line queued ahead of one numbered earlier (traced by a thread that gathered it, or
// preempted between the two) waits for it.
void TraceLog::WriterLoop() {
  // Started by whichever thread traced first, perhaps a real-time port thread: the file waits at
  // normal priority.
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  std::deque<Line> batch;
  std::unique_lock lock(mQueueLock);
  uint64_t next = mWrittenUpTo;
  while (true) {
    mQueued.wait(lock, [&] { return !mQueue.empty() || mClosing; });
    if (mQueue.empty()) {
      break; // closing, and everything queued is written or waits for a line that never comes
    }
    batch.swap(mQueue);
    lock.unlock();
    {
      std::lock_guard file(mLock);
      for (Line &line : batch) {
        if (line.number == next && mAhead.empty()) {
          WriteOut(line);
          ++next;
        } else {
          mAhead.emplace(line.number, std::move(line));
        }
      }
      while (!mAhead.empty() && mAhead.begin()->first == next) {
        WriteOut(mAhead.begin()->second);
        mAhead.erase(mAhead.begin());
        ++next;
      }
    }
    batch.clear();
    lock.lock();
    mWrittenUpTo = next;
    mWritten.notify_all();
  }
  // The lines a shut-down cut off from the ones before them are written still, in their order.
  lock.unlock();
  {
    std::lock_guard file(mLock);
    for (const auto &[number, line] : mAhead) {
      WriteOut(line);
    }
    mAhead.clear();
  }
  lock.lock();
  mWrittenUpTo = mNumbered.load();
  mWritten.notify_all();
}

std::string FormatTraceText(const char *format, va_list args) {
  char text[kLineBuffer * 2];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

void TraceLog::Writef(int level, const char *tag, const char *format, ...) {
  if (!Enabled(level)) {
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string text = FormatTraceText(format, args);
  va_end(args);
  Write(level, tag, text.c_str());
}

void TraceLog::Write(int level, const char *tag, const char *text) {
  if (!Enabled(level)) {
    return;
  }
  tag = tag != nullptr ? tag : "";
  text = text != nullptr ? text : "";
  const auto now = mWallClock();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);

  sched_param param{};
  int policy = 0;
  pthread_getschedparam(pthread_self(), &policy, &param);
  char head[128];
  const int headLength = std::snprintf(
      head, sizeof head, "%02d/%02d/%04d %02d:%02d:%02d.%3.3d - %5d,%2d,%2d - ", local.tm_mon + 1,
      local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, ms,
      static_cast<int>(gettid()), getpriority(PRIO_PROCESS, 0), param.sched_priority);

  const size_t H = static_cast<size_t>(headLength);
  const size_t T = std::strlen(tag);
  const size_t X = std::strlen(text);
  std::string line;
  line.reserve(kLineBuffer);
  line.append(head, H);
  if (H + T + X + 6 < kLineBuffer) {
    line.append(tag).append(" - ").append(text).append("\n");
  } else if (H + T + 7 < kLineBuffer) {
    line.append(tag).append(" - ");
    line.append(text, kCutNewlineAt - line.size());
    line.append("\n");
  } else {
    line.append("zu langes Infofeld!!!\n");
  }

  Line made{.number = mNumbered.fetch_add(1),
            .text = std::move(line),
            .ms = ms,
            .separated = mTraceLevel.load() > 4,
            .year = local.tm_year + 1900,
            .month = local.tm_mon + 1,
            .day = local.tm_mday};
  Gathering &gathering = ThisThreadsGathering();
  if (gathering.depth > 0) {
    gathering.logs.push_back(this);
    gathering.lines.push_back(std::move(made));
    return;
  }
  Queue(&made, &made + 1);
}

void TraceLog::WriteOut(const Line &line) {
  if (mFile < 0) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%4.4d%2.2d%2.2d.log", mPrefix.c_str(), line.year, line.month,
                  line.day);
    // The current directory when it can be written, else the user's state folder.
    const std::filesystem::path folder = sk::settings::TraceFolder();
    if (folder.empty()) {
      return;
    }
    const std::string path = (folder / name).string();
    bool refused = false;
    mFile = OpenLogFile(path.c_str(), refused);
    if (mFile < 0) {
      if (refused && !mRefusalReported) {
        mRefusalReported = true;
        std::fprintf(stderr,
                     "KVB_VOV2: %s is a link, folder, FIFO or device, not a regular file; no trace is "
                     "written to it\n",
                     path.c_str());
      }
      return; // lost; the next line tries again
    }
  }
  if (line.separated) {
    const int difference = line.ms - mLastMs + (mLastMs > line.ms ? 1000 : 0);
    if (difference > 3) {
      WriteWhole(mFile, WithCrLf("########################################\n ", 42));
    }
    mLastMs = line.ms;
  }
  WriteWhole(mFile, WithCrLf(line.text.data(), line.text.size()));
}

std::shared_ptr<TraceLog> LibraryTraceLog() {
  std::lock_guard lock(gLibraryLogLock);
  return gLibraryLog;
}

std::shared_ptr<TraceLog> EnsureLibraryTraceLog() {
  std::lock_guard lock(gLibraryLogLock);
  if (!gLibraryLog) {
    gLibraryLog = std::make_shared<TraceLog>();
  }
  return gLibraryLog;
}

void ShutDownLibraryTraceLog() {
  std::shared_ptr<TraceLog> log;
  {
    std::lock_guard lock(gLibraryLogLock);
    log.swap(gLibraryLog);
  }
  if (log) {
    log->Close();
  }
}

void SetLibraryTraceLog(std::shared_ptr<TraceLog> log) {
  std::lock_guard lock(gLibraryLogLock);
  gLibraryLog = std::move(log);
}

namespace {

class LibraryTrace : public TraceSink {
public:
  void Open() override { EnsureLibraryTraceLog(); }
  void Close() override { ShutDownLibraryTraceLog(); }
  bool IsOpen() const override { return LibraryTraceLog() != nullptr; }
  void Write(int level, std::string_view tag, std::string_view text) override {
    if (const auto log = LibraryTraceLog(); log && log->Enabled(level)) {
      log->Write(level, std::string(tag).c_str(), std::string(text).c_str());
    }
  }
};

} // namespace

std::unique_ptr<TraceSink> MakeLibraryTraceSink() {
  return std::make_unique<LibraryTrace>();
}

} // namespace kvb
