#include "logconv/core/conversion_worker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "logconv/core/csv_rows.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/folder_file.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/temp_file.h"
#include "logconv/core/work_pool.h"
#include "platform/files/locked_temporary.h"
#include "platform/workbook/workbook.h"
#include "platform/xml/xml_document.h"
#include "protocol/file_scrambling.h"
#include "protocol/replacing_file.h"

namespace sk::logconv {
namespace {

constexpr std::uint32_t kProgressStep = 1000;
constexpr std::uint32_t kEventProgressMax = 65536;
constexpr std::size_t kNameLength = PATH_MAX;
constexpr unsigned kMaxParallelWorkbooks = 4;
constexpr unsigned kMaxLogsAhead = 3;
constexpr std::uint32_t kCommitStep = 4096; // rows between two hand-overs to the workbooks
constexpr std::size_t kPieceRows = 2048;    // rows made at a time by a log's reader
constexpr std::size_t kPiecesAhead = 4;     // pieces a log read ahead may hold before the run takes them
constexpr std::chrono::milliseconds kProgressPoll{50};

constexpr const char *kPhase0 = "Phase 0 of 2";
constexpr const char *kPhase1 = "Phase 1 of 2";
constexpr const char *kPhase2 = "Phase 2 of 2";
constexpr const char *kConverted = "Events have been converted.";
constexpr const char *kInternalError = "An internal error has occurred.";
constexpr const char *kNothingConverted = "No events have been converted!\nExcel file will be discarded.";
constexpr const char *kCanceled = "Conversion canceled.";
constexpr const char *kParameterCopyFailed = "An error has occurred while saving parameter files.";

struct OutputName {
  std::string folder;    // the chosen path without its extension
  std::string base;      // the folder's last component
  std::string parent;    // the folder it lies in, ending in '/'
  std::string extension; // what followed the last point of the last component; may be empty
};

// The extension is cut only from the last component: a point in a folder name is no extension.
OutputName SplitSaveName(const std::string &path) {
  OutputName name;
  std::string folder = path;
  const std::size_t slash = folder.rfind('/');
  const std::size_t point = folder.rfind('.');
  if (point != std::string::npos && (slash == std::string::npos || point > slash)) {
    name.extension = folder.substr(point + 1);
    folder.resize(point);
  }
  name.folder = folder;
  const std::size_t last = folder.rfind('/');
  name.base = last == std::string::npos ? folder : folder.substr(last + 1);
  name.parent = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
  return name;
}

int MakeOutputFolder(const std::string &folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return 0;
  }
  return mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
}

bool IsLogFolder(const std::string &sub) {
  return sub.size() == 3 && (sub[0] | 0x20) == 'l' && (sub[1] | 0x20) == 'o' && (sub[2] | 0x20) == 'g';
}

std::string DateTimeLabel(const CalDate &date, const TimeOfDay &time) {
  return FormatDateTimeText(20, date, time, ' ');
}

// A problem row: the date and time of the last event written, six empty columns, then what and why.
EventRow ProblemRow(const LogEvent &last, const std::string &what, const char *message) {
  const std::string stamp = FormatDateTimeText(260, last.date, last.time, ',');
  EventRow row;
  const std::size_t comma = stamp.find(',');
  row[0] = stamp.substr(0, comma);
  row[1] = comma == std::string::npos ? std::string() : stamp.substr(comma + 1, stamp.size() - comma - 2);
  row[8] = what + message;
  return row;
}

const char *ProblemMessage(FileProblem problem) {
  switch (problem) {
  case FileProblem::NotRegular:
    return asbNotRegularMsgC;
  case FileProblem::Outside:
    return asbOutsideMsgC;
  case FileProblem::TooLarge:
    return asbTooLargeMsgC;
  case FileProblem::None:
  case FileProblem::Missing:
    break;
  }
  return asbMissingMsgC;
}

EventRow EventRowOf(const LogEvent &event, const ConfigLists &lists) {
  EventRow row;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    row[column] = atpfGetEventAttribute[column](event, lists);
  }
  return row;
}

// The date and time at the start of a row, for labels and names.
struct RowStamp {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
RowStamp StampOf(const EventRow &row) {
  RowStamp stamp;
  const std::string text = row[0] + "," + row[1];
  ParseDateTimeText(text.c_str(), &stamp.year, &stamp.month, &stamp.day, &stamp.hour, &stamp.minute,
                    &stamp.second);
  return stamp;
}
std::string LabelOf(const RowStamp &s) {
  return FormatDateTimeText(20, s.year, s.month, s.day, s.hour, s.minute, s.second, ' ');
}

// Rows of one log, made in the thread that reads the log and written by the run in the log's order.
struct RowPiece {
  std::string text;                                          // the rows in the conversion file's form
  std::vector<std::uint32_t> ends;                           // where each row ends in `text`
  std::vector<std::pair<std::uint32_t, std::string>> labels; // the progress at every 1000th event
  LogEvent first, last;                                      // date and time of its first and last row
};

// What the run learns of a log before its rows.
struct LogHead {
  const char *problem = nullptr; // one problem row instead of events
  FileHeader header = NewFileHeader();
  std::uint32_t expected = 0; // the rows to come when the reading runs to its end
  std::vector<std::pair<std::string, std::string>> parseErrors; // kept for the run by a helper thread
};

// Where a log's reading goes: its head, its rows in pieces, and the reader's result.
class LogConsumer {
public:
  virtual ~LogConsumer() = default;
  virtual void Head(LogHead &&head) = 0;
  virtual bool Piece(RowPiece &&piece) = 0; // false stops the reading
  virtual void End(int result) = 0;
};

// The plain bytes of a log file, descrambled as they are read and repaired at the end without
// holding the log.
class FileSource final : public PlainSource {
public:
  FileSource(FolderFile &file, std::uint8_t key, const RepairPlan &plan)
      : file_(file), keep_(plan.result == RepairResult::Repaired ? plan.keep : file.Size()),
        suffix_(plan.result == RepairResult::Repaired ? plan.suffix : std::string()) {
    for (unsigned byte = 0; byte < table_.size(); ++byte) {
      table_[byte] = static_cast<char>(DecodeByte(key, static_cast<std::uint8_t>(byte)));
    }
  }
  long Read(char *buffer, std::size_t capacity) override {
    if (at_ < keep_) {
      const long got =
          file_.ReadAt(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, keep_ - at_)), at_);
      if (got <= 0) {
        return got; // a file that shrank meanwhile ends here
      }
      for (long i = 0; i < got; ++i) {
        buffer[i] = table_[static_cast<unsigned char>(buffer[i])];
      }
      at_ += static_cast<std::uint64_t>(got);
      return got;
    }
    const std::uint64_t into = at_ - keep_;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, suffix_.size() - into));
    std::copy_n(suffix_.data() + into, want, buffer);
    at_ += want;
    return static_cast<long>(want);
  }
  bool Rewind() override {
    at_ = 0;
    return true;
  }

private:
  FolderFile &file_;
  std::uint64_t keep_;
  std::string suffix_;
  std::uint64_t at_ = 0;
  std::array<char, 256> table_{};
};

// Turns accepted events into rows, in pieces, as the reader hands them over.
class RowMaker final : public EventSink {
public:
  RowMaker(LogConsumer &consumer, LogHead &head, const ConfigLists &lists)
      : consumer_(consumer), head_(head), lists_(lists) {}
  void Begin(std::uint32_t expected) override {
    head_.expected = expected;
    consumer_.Head(std::move(head_));
  }
  bool Take(LogEvent &&event) override {
    if (piece_.ends.empty()) {
      piece_.first = event;
    }
    if (index_ % kProgressStep == 0) {
      piece_.labels.emplace_back(index_, DateTimeLabel(event.date, event.time) + " writing");
    }
    ++index_;
    AppendCsvRow(piece_.text, EventRowOf(event, lists_));
    piece_.ends.push_back(static_cast<std::uint32_t>(piece_.text.size()));
    piece_.last = std::move(event);
    return piece_.ends.size() < kPieceRows || Flush();
  }
  bool Flush() {
    if (piece_.ends.empty()) {
      return true;
    }
    const bool going = consumer_.Piece(std::move(piece_));
    piece_ = RowPiece{};
    return going;
  }

private:
  LogConsumer &consumer_;
  LogHead &head_;
  const ConfigLists &lists_;
  RowPiece piece_;
  std::uint32_t index_ = 0;
};

// The whole file as it is now; false on a read error.
bool ReadWholeFile(FolderFile &file, std::string &bytes) {
  bytes.assign(static_cast<std::size_t>(file.Size()), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const long got = file.ReadAt(bytes.data() + have, bytes.size() - have, have);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break; // shrunk meanwhile
    }
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return true;
}

// The repair of a log decided from its last bytes; none when they cannot be read or do not decide it.
std::optional<RepairPlan> PlanFileRepair(FolderFile &file, std::uint8_t key) {
  constexpr std::size_t kTailBytes = 64 * 1024;
  const std::uint64_t size = file.Size();
  const std::uint64_t offset = size > kTailBytes ? size - kTailBytes : 0;
  std::string tail(static_cast<std::size_t>(size - offset), '\0');
  if (file.ReadAt(tail.data(), tail.size(), offset) != static_cast<long>(tail.size())) {
    return std::nullopt;
  }
  RepairPlan plan = PlanRepair(DecodeBytes(key, std::move(tail)), offset, size);
  if (plan.needsMore) {
    return std::nullopt;
  }
  return plan;
}

// A log that is not in the plain form is read whole, as it always was.
int ReadWholeLog(FolderFile &file, std::uint8_t key, const IndexEntry &entry, FileHeader &header,
                 ConfigLists &lists, std::vector<LogEvent> &events, ReadContext &read, const char *&problem) {
  std::string plain;
  if (!ReadWholeFile(file, plain)) {
    problem = asbMissingMsgC;
    return -1;
  }
  plain = DecodeBytes(key, std::move(plain));
  if (!HasLogDeclaration(plain)) {
    problem = asbNotsupportedMsgC;
    return -1;
  }
  CompleteXmlBytes(plain);
  return LoadEventsFromLogBytes(plain, entry.path, &header, lists, events, read);
}

// Reads one log and hands its rows to `consumer` in bounded pieces; End always comes last.
void ProduceLog(const IndexEntry &entry, std::uint8_t key, ReadContext &read, LogConsumer &consumer) {
  LogHead head;
  const auto problem = [&](const char *message) {
    head.problem = message;
    consumer.Head(std::move(head));
    consumer.End(-1);
  };
  if (!entry.safe) {
    return problem(asbMissingMsgC); // a name that is not plain is never opened
  }
  FolderFile file;
  if (const FileProblem opened = file.Open(entry.top, entry.folder, entry.name, kMaxLogBytes);
      opened != FileProblem::None) {
    return problem(ProblemMessage(opened));
  }
  std::string first(kLogDeclaration.size(), '\0');
  const long got = file.ReadAt(first.data(), first.size(), 0);
  if (got < 0) {
    return problem(asbMissingMsgC);
  }
  first.resize(static_cast<std::size_t>(got));
  if (!HasLogDeclaration(DecodeBytes(key, std::move(first)))) {
    return problem(asbNotsupportedMsgC);
  }
  ConfigLists lists = NewConfigLists();
  RowMaker rows(consumer, head, lists);
  if (const auto plan = PlanFileRepair(file, key)) {
    FileSource source(file, key, *plan);
    if (const auto result = LoadEventsFromLogPieces(source, &head.header, lists, rows, read)) {
      rows.Flush();
      consumer.End(*result);
      return;
    }
  }
  std::vector<LogEvent> events;
  const char *wholeProblem = nullptr;
  const int result = ReadWholeLog(file, key, entry, head.header, lists, events, read, wholeProblem);
  if (wholeProblem != nullptr) {
    return problem(wholeProblem);
  }
  rows.Begin(static_cast<std::uint32_t>(events.size()));
  for (auto &event : events) {
    if (!rows.Take(std::move(event))) {
      break;
    }
  }
  events.clear();
  rows.Flush();
  consumer.End(result);
}

// A log read ahead by a helper thread: a few pieces wait for the run, no more.

class LogChannel final : public LogConsumer {
public:
  void Head(LogHead &&head) override {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      head_ = std::move(head);
    }
    changed_.notify_all();
  }
  bool Piece(RowPiece &&piece) override {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return abandoned_ || pieces_.size() < kPiecesAhead; });
    if (abandoned_) {
      return false;
    }
    pieces_.push_back(std::move(piece));
    guard.unlock();
    changed_.notify_all();
    return true;
  }
  void End(int result) override {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      end_ = result;
    }
    changed_.notify_all();
  }
  // The reading failed in its thread: the run fails with it.
  void Fail(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      failure_ = std::move(failure);
    }
    changed_.notify_all();
  }
  void Abandon() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      abandoned_ = true;
    }
    changed_.notify_all();
  }

  LogHead TakeHead() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return head_ || failure_; });
    if (!head_) {
      std::rethrow_exception(failure_);
    }
    return std::move(*head_);
  }
  // The next piece; none at the end, with the reader's result.
  std::optional<RowPiece> TakePiece(int &result) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return !pieces_.empty() || end_ || failure_; });
    if (!pieces_.empty()) {
      RowPiece piece = std::move(pieces_.front());
      pieces_.pop_front();
      guard.unlock();
      changed_.notify_all();
      return piece;
    }
    if (!end_) {
      std::rethrow_exception(failure_);
    }
    result = *end_;
    return std::nullopt;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<LogHead> head_;
  std::deque<RowPiece> pieces_;
  std::optional<int> end_;
  std::exception_ptr failure_;
  bool abandoned_ = false;
};

// Lets a log's reader go when the run leaves the log, whichever way.
class LetGo {
public:
  explicit LetGo(LogChannel &channel) : channel_(channel) {}
  LetGo(const LetGo &) = delete;
  LetGo &operator=(const LetGo &) = delete;
  ~LetGo() { channel_.Abandon(); }

private:
  LogChannel &channel_;
};

// A helper thread's view while it decodes ahead: it shows nothing and keeps a parse-error report for
// the run, which shows it at the log's place.
class AheadView final : public ConversionView {
public:
  void SetPhaseText(const std::string &) override {}
  void ResetProgress(Progress) override {}
  void SetProgressMax(Progress, std::uint32_t) override {}
  void SetProgressValue(Progress, std::uint32_t) override {}
  void SetProgressLabel(Progress, const std::string &) override {}
  void ResetStatus() override {}
  void SetStatus(const std::string &) override {}
  void ShowStatus() override {}
  std::string StatusText() const override { return {}; }
  void SetOutputPattern(const std::string &) override {}
  std::string OutputPattern() const override { return {}; }
  void EnableOpenFolder() override {}
  void ReadFilter(EventFilter &) override {}
  SaveAnswer AskSaveName(const std::string &) override { return {}; }
  void ShowParseError(const std::string &title, const std::string &report) override {
    reports.emplace_back(title, report);
  }
  std::vector<std::pair<std::string, std::string>> reports;
};

// The header a log gives the workbooks, taken from its root element alone; none when the log cannot be
// read. The workbooks carry the header of the log read last: the run guesses it from the last usable
// log before that log is read, and mends the workbooks when the guess was wrong.
std::optional<FileHeader> HeaderOfLog(const IndexEntry &entry, std::uint8_t key) {
  constexpr std::size_t kHeadBytes = 64 * 1024;
  FolderFile file;
  if (!entry.safe || file.Open(entry.top, entry.folder, entry.name, kMaxLogBytes) != FileProblem::None) {
    return std::nullopt;
  }
  std::string head(kHeadBytes, '\0');
  const long got = file.Read(head.data(), head.size());
  if (got < 0) {
    return std::nullopt;
  }
  head.resize(static_cast<std::size_t>(got));
  head = DecodeBytes(key, std::move(head));
  if (!HasLogDeclaration(head)) {
    return std::nullopt;
  }
  FileHeader header = NewFileHeader();
  // The root's start tag: the first element after the declaration, its quotes respected.
  std::size_t open = head.find('<', kLogDeclaration.size());
  while (open != std::string::npos && open + 1 < head.size() &&
         (head[open + 1] == '?' || head[open + 1] == '!')) {
    open = head.find('<', head.find('>', open));
  }
  if (open == std::string::npos) {
    return header;
  }
  char quote = 0;
  std::size_t close = open;
  for (; close < head.size(); ++close) {
    const char c = head[close];
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (close >= head.size()) {
    return header;
  }
  std::string tag = head.substr(0, close + 1);
  if (!tag.ends_with("/>")) {
    tag.insert(tag.size() - 1, "/");
  }
  sk::xml::Document document;
  if (document.LoadBytes(tag)) {
    const sk::xml::Node root = document.Root();
    for (auto &entryOfHeader : header) {
      if (auto value = root.Attribute(entryOfHeader.label); value && !value->empty()) {
        entryOfHeader.value = std::move(value);
      }
    }
  }
  return header;
}

bool SameHeader(const FileHeader &a, const FileHeader &b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].value != b[i].value) {
      return false;
    }
  }
  return true;
}

// The rows of the conversion file as they are written: a workbook follows them while the logs after
// its rows are still read.
class RowFeed {
public:
  // Waits until row `index` of the run is in the file; false when it never will be.
  bool WaitFor(std::uint64_t index) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return abandoned_ || closed_ || index < committed_; });
    return !abandoned_ && index < committed_;
  }
  void Commit(std::uint64_t rows) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      committed_ = rows;
    }
    changed_.notify_all();
  }
  void Close() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  void Abandon() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      abandoned_ = true;
    }
    changed_.notify_all();
  }
  bool Abandoned() {
    const std::lock_guard<std::mutex> guard(lock_);
    return abandoned_;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t committed_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
};

class Run {
public:
  Run(ConversionContext &context, ConversionView &view) : context_(context), view_(view) {}
  ~Run();

  int Execute();

private:
  bool Prepare(std::ifstream &index);
  void PhaseOne(std::ifstream &index);
  void ScheduleAhead(std::size_t from);
  void TakeLog(std::size_t at);
  // The run's side of one log, in the index's order: its head, its rows, its end.
  void BeginLog(const IndexEntry &entry, LogHead &&head);
  bool WritePiece(const IndexEntry &entry, const RowPiece &piece);
  void EndLog(const IndexEntry &entry, int result);
  void CopyParameterFile(const IndexEntry &entry, const LogEvent &stamp);
  bool WriteRow(const EventRow &row);
  bool WriteRows(const RowPiece &piece);
  void CommitRows();
  void PhaseTwo();
  // How far a workbook in the making has got: its sheet row and that row's date and time.
  struct ChunkProgress {
    std::mutex lock;
    std::uint32_t row = 0;
    std::string label;
  };
  // One workbook, built in a thread of its own from its rows of the conversion file.
  struct ChunkJob {
    std::string csvPath;
    std::uint64_t start = 0;    // byte offset of its first row
    std::uint64_t firstRow = 0; // its first row's number in the run
    std::string workbookPath;
    std::string label;
    FileHeader header;
    ChunkProgress *progress = nullptr;
    RowFeed *feed = nullptr;
    bool staged = false;
  };
  struct ChunkResult {
    std::uint32_t rows = 0;
    std::string failure; // the status of a failed save
    std::string lastLabel;
    bool abandoned = false;
    sk::files::LockedTemporary saved; // a staged workbook, held until it is put in place
  };
  struct Chunk {
    ChunkJob job;
    std::string target;  // the workbook's name; a staged one is renamed to it when the run keeps it
    bool staged = false; // started while the logs are read, under a hidden name in the output folder
    // Holds the hidden name against other writers' leftover sweeps while the workbook is made.
    sk::files::LockedTemporary placeholder;
    std::future<ChunkResult> result;
    ChunkProgress progress;
  };
  void HandOff(std::uint32_t number, bool staged);
  void HandOffReady();
  ChunkJob PrepareChunk(std::uint32_t number);
  static ChunkResult SaveChunk(const ChunkJob &job);
  ChunkResult Collect(Chunk &chunk);
  void Finish();
  void Fail(const std::string &status) {
    error_ = true;
    failure_ = status;
  }

  ConversionContext &context_;
  ConversionView &view_;
  std::uint8_t key_ = 0;
  TemporaryFile csvFile_;
  std::fstream csv_;
  std::string rowText_;
  OutputName output_;
  std::vector<std::string> lines_;
  FileHeader header_ = NewFileHeader();
  FileHeader guessedHeader_ = NewFileHeader();
  std::uint32_t expected_ = 0; // rows the log being written announced
  bool logRows_ = false;       // the log being written has given rows
  bool logDone_ = false;       // the log being written said all there is (a problem row)
  std::uint32_t rows_ = 0;     // rows written in phase 1 (i)
  std::uint32_t committedRows_ = 0;
  std::uint64_t bytesWritten_ = 0;
  std::vector<std::uint64_t> chunkStarts_; // where each workbook's rows begin in the conversion file
  std::uint32_t savedRows_ = 0;            // rows saved in phase 2 (s)
  std::uint32_t filesDone_ = 0;            // the file progress bar
  LogEvent lastWritten_;                   // f: its date and time date the problem rows
  std::optional<LogEvent> firstEvent_;
  std::string lastParameterFile_;
  bool error_ = false;  // the run ended with an error
  std::string failure_; // the status of a failed write or save; it outranks every other
  bool endedByCondition_ = false;

  // Declared last: the threads end before what they use goes.
  RowFeed feed_;
  std::vector<std::unique_ptr<Chunk>> chunks_; // by number; null until handed off
  std::map<std::size_t, std::shared_ptr<LogChannel>> ahead_;
  std::optional<WorkPool> writers_;
  std::optional<WorkPool> readers_;
};

Run::~Run() {
  feed_.Abandon();
  for (auto &[at, channel] : ahead_) {
    channel->Abandon();
  }
  readers_.reset();
  writers_.reset();
  for (const auto &chunk : chunks_) {
    if (chunk && chunk->staged) {
      std::remove(chunk->job.workbookPath.c_str());
    }
  }
}

int Run::Execute() {
  view_.SetPhaseText(kPhase0);
  view_.ResetStatus();
  view_.ResetProgress(Progress::Files);
  view_.ResetProgress(Progress::Events);
  view_.SetProgressLabel(Progress::Files, "");
  view_.SetProgressLabel(Progress::Events, "");

  std::ifstream index(context_.tmpIndexPath, std::ios::binary);
  if (context_.tmpIndexPath.empty() || !index) {
    view_.SetStatus("Error while opening temporary index file.");
    view_.ShowStatus();
    return -1;
  }
  key_ = ubEncKeyG.load();
  view_.ReadFilter(context_.filter);
  if (Prepare(index)) {
    PhaseOne(index);
    PhaseTwo();
  }
  Finish();
  return endedByCondition_ ? 0 : -1;
}

bool Run::Prepare(std::ifstream &index) {
  const SaveAnswer answer = view_.AskSaveName(context_.outDir);
  if (answer.kind == SaveAnswer::Failed) {
    error_ = true;
    return false;
  }
  if (answer.kind == SaveAnswer::Cancelled || answer.path.empty()) {
    view_.SetStatus(kCanceled);
    error_ = true;
    return false;
  }
  if (csvFile_.Create("sk-conversion-") != 0) {
    view_.SetStatus("Error while opening temporary conversion file.");
    error_ = true;
    return false;
  }
  csv_.open(csvFile_.Path(), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  if (!csv_) {
    view_.SetStatus("Error while opening temporary conversion file.");
    error_ = true;
    return false;
  }
  view_.ShowStatus();

  output_ = SplitSaveName(answer.path);
  if (const int made = MakeOutputFolder(output_.folder); made != 0) {
    view_.SetStatus(FileErrorStatus(made));
    error_ = true;
    return false;
  }
  // What a conversion killed mid-way (kill -9, power) left here goes before this one writes.
  sk::workbook::RemoveLeftoverTemporaries(output_.folder);
  context_.outDir = output_.parent;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08u", context_.serialNumber);
  view_.SetOutputPattern(output_.folder + "/" + serial + "_*_" + output_.base + ".*");

  std::uint32_t lines = 0;
  bool counting = true;
  for (std::string line; std::getline(index, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    counting = counting && !line.empty();
    lines += counting ? 1 : 0;
    lines_.push_back(std::move(line));
  }
  view_.SetProgressMax(Progress::Files, 2 * lines);
  view_.SetPhaseText(kPhase1);
  lastWritten_.date = {2000, 1, 1};
  return true;
}

void Run::PhaseOne(std::ifstream &) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  writers_.emplace(std::min(cores, kMaxParallelWorkbooks), context_.startThread);
  readers_.emplace(std::min(cores - 1, kMaxLogsAhead), context_.startThread);
  for (std::size_t at = lines_.size(); at-- > 0;) {
    if (const auto header = HeaderOfLog(DescribeIndexLine(context_.logDir, lines_[at]), key_)) {
      guessedHeader_ = *header;
      break;
    }
  }
  for (std::size_t at = 0; at < lines_.size() && context_.state.load() == CONV_READING && failure_.empty();
       ++at) {
    if (lines_[at].empty()) {
      continue;
    }
    ScheduleAhead(at + 1);
    TakeLog(at);
    if (context_.state.load() == CONV_IDLE) {
      break;
    }
  }
  csv_.flush();
  if (!csv_ && failure_.empty()) {
    Fail(FileErrorStatus(ENOSPC));
  }
  CommitRows();
  feed_.Close();
  for (auto &[at, channel] : ahead_) {
    channel->Abandon();
  }
  readers_.reset();
  ahead_.clear();
}

// Helper threads read the next logs while the run writes the rows of the current one; the run takes
// them in the index's order.
void Run::ScheduleAhead(std::size_t from) {
  if (!readers_ || readers_->Threads() == 0) {
    return;
  }
  const std::size_t window = readers_->Threads();
  for (std::size_t at = from; at < lines_.size() && at < from + window; ++at) {
    if (lines_[at].empty() || ahead_.count(at) != 0) {
      continue;
    }
    auto channel = std::make_shared<LogChannel>();
    ahead_.emplace(at, channel);
    readers_->Submit([this, channel, entry = DescribeIndexLine(context_.logDir, lines_[at])] {
      try {
        AheadView view;
        std::atomic<std::uint32_t> accepted{0}; // counted when the run takes the rows
        ReadContext read{context_.filter, context_.state, accepted, &view};
        // The parse-error reports go with the head, which the whole reading sends after them.
        struct Reports final : LogConsumer {
          LogChannel &channel;
          AheadView &view;
          Reports(LogChannel &c, AheadView &v) : channel(c), view(v) {}
          void Head(LogHead &&head) override {
            head.parseErrors = std::move(view.reports);
            channel.Head(std::move(head));
          }
          bool Piece(RowPiece &&piece) override { return channel.Piece(std::move(piece)); }
          void End(int result) override { channel.End(result); }
        } reports(*channel, view);
        if (context_.state.load() != CONV_READING) {
          reports.Head(LogHead{});
          reports.End(-1);
          return;
        }
        ProduceLog(entry, key_, read, reports);
      } catch (...) {
        channel->Fail(std::current_exception());
      }
    });
  }
}

namespace {
// The run's own reading of a log: straight to the run.
template <typename OnHead, typename OnPiece, typename OnEnd> class DirectConsumer final : public LogConsumer {
public:
  DirectConsumer(OnHead head, OnPiece piece, OnEnd end) : head_(head), piece_(piece), end_(end) {}
  void Head(LogHead &&head) override { head_(std::move(head)); }
  bool Piece(RowPiece &&piece) override { return piece_(piece); }
  void End(int result) override { end_(result); }

private:
  OnHead head_;
  OnPiece piece_;
  OnEnd end_;
};
} // namespace

void Run::TakeLog(std::size_t at) {
  const IndexEntry entry = DescribeIndexLine(context_.logDir, lines_[at]);
  view_.SetProgressValue(Progress::Files, ++filesDone_);
  view_.SetProgressLabel(Progress::Files, entry.fromSubFolder);
  if (auto ahead = ahead_.find(at); ahead != ahead_.end()) {
    const std::shared_ptr<LogChannel> channel = ahead->second;
    ahead_.erase(ahead);
    const LetGo release(*channel); // however the run leaves this log
    LogHead head = channel->TakeHead();
    if (context_.state.load() != CONV_READING) {
      return; // read while the run was being stopped: it may be cut short
    }
    for (const auto &[title, report] : head.parseErrors) {
      view_.ShowParseError(title, report);
    }
    BeginLog(entry, std::move(head));
    int result = -1;
    bool writing = !logDone_;
    while (writing) {
      std::optional<RowPiece> piece = channel->TakePiece(result);
      if (!piece) {
        EndLog(entry, result);
        break;
      }
      context_.eventsRead.fetch_add(static_cast<std::uint32_t>(piece->ends.size()));
      writing = WritePiece(entry, *piece);
    }
  } else {
    ReadContext read{context_.filter, context_.state, context_.eventsRead, &view_};
    DirectConsumer consumer([&](LogHead &&head) { BeginLog(entry, std::move(head)); },
                            [&](const RowPiece &piece) { return !logDone_ && WritePiece(entry, piece); },
                            [&](int result) {
                              if (!logDone_) {
                                EndLog(entry, result);
                              }
                            });
    ProduceLog(entry, key_, read, consumer);
  }
  CommitRows();
}

void Run::BeginLog(const IndexEntry &entry, LogHead &&head) {
  logRows_ = false;
  logDone_ = false;
  if (head.problem != nullptr) {
    WriteRow(ProblemRow(lastWritten_, entry.fromController, head.problem));
    logDone_ = true;
    return;
  }
  header_ = std::move(head.header);
  expected_ = head.expected;
}

// The first rows of a log come after its parameter file's copy, which is named with its first event.
bool Run::WritePiece(const IndexEntry &entry, const RowPiece &piece) {
  if (!logRows_) {
    logRows_ = true;
    CopyParameterFile(entry, piece.first);
    view_.SetProgressValue(Progress::Files, ++filesDone_);
    view_.SetProgressMax(Progress::Events, expected_);
    if (!firstEvent_ || firstEvent_->date.day == 0) {
      firstEvent_ = piece.first;
    }
  }
  if (context_.state.load() == CONV_IDLE || !failure_.empty()) {
    return false;
  }
  for (const auto &[index, label] : piece.labels) {
    view_.SetProgressValue(Progress::Events, index);
    view_.SetProgressLabel(Progress::Events, label);
  }
  const bool written = WriteRows(piece);
  lastWritten_ = piece.last;
  return written;
}

void Run::EndLog(const IndexEntry &entry, int result) {
  if (logRows_) {
    return;
  }
  if (result != 0) {
    if (context_.state.load() != CONV_IDLE) {
      WriteRow(ProblemRow(lastWritten_, entry.fromController, asbEmptyMsgC));
    }
    return;
  }
  // A log without rows to write: wholly outside the range, or without events.
  CopyParameterFile(entry, lastWritten_);
  view_.SetProgressValue(Progress::Files, ++filesDone_);
  view_.SetProgressMax(Progress::Events, 0);
}

void Run::CopyParameterFile(const IndexEntry &entry, const LogEvent &stamp) {
  const auto &name = header_[kParameterFileEntry].value;
  if (!name) {
    return;
  }
  if (!IsPlainFileName(*name)) {
    // Never opened: reported like a missing file, at the place of its log.
    std::string folder = entry.fromController.substr(0, entry.fromController.rfind('\\') + 1);
    WriteRow(ProblemRow(lastWritten_, folder + *name, asbMissingMsgC));
    view_.SetStatus(kParameterCopyFailed);
    view_.ShowStatus();
    return;
  }
  const std::string path = entry.logFolder + "/" + *name;
  if (path == lastParameterFile_) {
    return;
  }
  lastParameterFile_ = path;
  const std::string target = BuildOutputFileName(
      kNameLength, output_.folder + "/", &context_.serialNumber, nullptr, "xml",
      IsLogFolder(entry.subFolder) ? nullptr : entry.subFolder.c_str(), stamp.date.year, stamp.date.month,
      stamp.date.day, stamp.time.hour, stamp.time.minute, stamp.time.second);
  bool copied = false;
  std::string plain;
  const FileProblem opened = ReadFolderFile(entry.top, entry.folder, *name, kMaxParameterFileBytes, plain);
  if (opened == FileProblem::None) {
    plain = DecodeBytes(key_, std::move(plain));
    ReplacingFile out;
    copied = out.Open(target) == 0 && out.Write(plain) == 0 && out.Commit() == 0;
  } else if (opened != FileProblem::Missing) {
    // Never read: said at the place of its log, as a log of that kind would be.
    std::string folder = entry.fromController.substr(0, entry.fromController.rfind('\\') + 1);
    WriteRow(ProblemRow(lastWritten_, folder + *name, ProblemMessage(opened)));
  }
  if (!copied) {
    view_.SetStatus(kParameterCopyFailed);
    view_.ShowStatus();
  }
}

bool Run::WriteRow(const EventRow &row) {
  rowText_.clear();
  AppendCsvRow(rowText_, row);
  if (rows_ % kRowsPerWorkbook == 0) {
    chunkStarts_.push_back(bytesWritten_);
  }
  csv_.write(rowText_.data(), static_cast<std::streamsize>(rowText_.size()));
  if (!csv_) {
    // A row that is not written whole would be lost: the run stops with the failure.
    Fail(FileErrorStatus(errno != 0 ? errno : EIO));
    return false;
  }
  ++rows_;
  bytesWritten_ += rowText_.size();
  if (rows_ - committedRows_ >= kCommitStep) {
    CommitRows();
  }
  return true;
}

bool Run::WriteRows(const RowPiece &piece) {
  for (std::size_t row = 0; row < piece.ends.size(); ++row) {
    if ((rows_ + row) % kRowsPerWorkbook == 0) {
      chunkStarts_.push_back(bytesWritten_ + (row == 0 ? 0 : piece.ends[row - 1]));
    }
  }
  csv_.write(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
  if (!csv_) {
    Fail(FileErrorStatus(errno != 0 ? errno : EIO));
    return false;
  }
  rows_ += static_cast<std::uint32_t>(piece.ends.size());
  bytesWritten_ += piece.text.size();
  if (rows_ - committedRows_ >= kCommitStep) {
    CommitRows();
  }
  return true;
}

// The rows written so far go to the file for the workbooks that follow them; a workbook whose first
// row is there starts.
void Run::CommitRows() {
  if (rows_ == committedRows_ || !failure_.empty()) {
    return;
  }
  csv_.flush();
  if (!csv_) {
    Fail(FileErrorStatus(errno != 0 ? errno : EIO));
    return;
  }
  committedRows_ = rows_;
  feed_.Commit(rows_);
  HandOffReady();
}

void Run::HandOffReady() {
  if (!writers_ || writers_->Threads() == 0) {
    return; // a workbook built in the run's own thread waits until every row is read
  }
  for (std::uint32_t number = 0; number < chunkStarts_.size(); ++number) {
    if (number < chunks_.size() && chunks_[number]) {
      continue;
    }
    // The first workbook is named with the run's first event: it waits until there is one.
    if (number == 0 && !(firstEvent_ && firstEvent_->date.day != 0)) {
      continue;
    }
    HandOff(number, true);
  }
}

void Run::HandOff(std::uint32_t number, bool staged) {
  if (chunks_.size() <= number) {
    chunks_.resize(number + 1);
  }
  auto chunk = std::make_unique<Chunk>();
  chunk->job = PrepareChunk(number);
  chunk->job.progress = &chunk->progress;
  chunk->target = chunk->job.workbookPath;
  chunk->job.header = staged ? guessedHeader_ : header_;
  if (staged) {
    // Kept apart until the run knows it keeps it: a cancelled run leaves nothing, and an older
    // workbook of the same name stays until this one replaces it whole.
    if (chunk->placeholder.Create(output_.folder, sk::workbook::kTemporaryPrefix) != 0) {
      return; // built after the reading instead
    }
    chunk->job.workbookPath = chunk->placeholder.Path();
    chunk->job.staged = true;
    chunk->staged = true;
  }
  auto task =
      std::make_shared<std::packaged_task<ChunkResult()>>([job = &chunk->job] { return SaveChunk(*job); });
  chunk->result = task->get_future();
  chunks_[number] = std::move(chunk);
  writers_->Submit([task] { (*task)(); });
}

void Run::PhaseTwo() {
  if (!failure_.empty()) {
    feed_.Abandon();
    return;
  }
  if (context_.state.load() == CONV_IDLE) {
    feed_.Abandon();
    view_.SetStatus(kCanceled);
    error_ = true;
    return;
  }
  context_.state = CONV_SAVING;
  view_.SetPhaseText(kPhase2);
  const auto count = static_cast<std::uint32_t>(chunkStarts_.size());
  view_.ResetProgress(Progress::Files);
  view_.SetProgressMax(Progress::Files, count);
  view_.ResetProgress(Progress::Events);
  view_.SetProgressMax(Progress::Events, kEventProgressMax);

  const std::size_t parallel = std::max<std::size_t>(1, writers_->Threads());
  std::uint32_t collected = 0;
  for (; collected < count; ++collected) {
    // Keep a few workbooks in the making; none is started once the run is stopped or has failed.
    std::size_t inFlight = 0;
    for (std::uint32_t number = collected; number < chunks_.size(); ++number) {
      inFlight += chunks_[number] ? 1 : 0;
    }
    for (std::uint32_t number = collected; number < count && inFlight < parallel; ++number) {
      if (number < chunks_.size() && chunks_[number]) {
        continue;
      }
      if (context_.state.load() == CONV_IDLE || !failure_.empty()) {
        break;
      }
      HandOff(number, false);
      ++inFlight;
    }
    if (collected >= chunks_.size() || !chunks_[collected]) {
      break;
    }
    Chunk &chunk = *chunks_[collected];
    view_.SetProgressLabel(Progress::Files, chunk.job.label);
    const ChunkResult result = Collect(chunk);
    if (!result.failure.empty()) {
      if (failure_.empty()) {
        Fail(result.failure);
      }
      continue;
    }
    savedRows_ += result.rows;
    view_.SetProgressValue(Progress::Files, collected + 1);
    view_.SetProgressLabel(Progress::Events, result.lastLabel);
  }
  endedByCondition_ = failure_.empty() && (collected >= count || context_.state.load() != CONV_IDLE);
}

// Waits for one workbook, showing its progress; a staged one is put in place, built again first when
// the header it was started with is not the one of the log read last.
Run::ChunkResult Run::Collect(Chunk &chunk) {
  std::uint32_t shownRow = 0;
  while (chunk.result.wait_for(kProgressPoll) != std::future_status::ready) {
    const std::lock_guard<std::mutex> guard(chunk.progress.lock);
    if (chunk.progress.row != shownRow) {
      shownRow = chunk.progress.row;
      view_.SetProgressValue(Progress::Events, chunk.progress.row);
      view_.SetProgressLabel(Progress::Events, chunk.progress.label);
    }
  }
  ChunkResult result = chunk.result.get();
  if (!chunk.staged) {
    return result;
  }
  const std::string staging = chunk.job.workbookPath;
  if (result.failure.empty() && !SameHeader(chunk.job.header, header_)) {
    std::remove(staging.c_str());
    chunk.placeholder.Release();
    chunk.job.workbookPath = chunk.target;
    chunk.job.header = header_;
    chunk.job.staged = false;
    chunk.staged = false;
    return SaveChunk(chunk.job);
  }
  if (result.failure.empty() && std::rename(staging.c_str(), chunk.target.c_str()) != 0) {
    result.failure = FileErrorStatus(errno);
  }
  std::remove(staging.c_str()); // still locked, so no other writer's file of that name goes
  result.saved.Release();
  chunk.placeholder.Release();
  chunk.staged = false;
  return result;
}

Run::ChunkJob Run::PrepareChunk(std::uint32_t number) {
  ChunkJob job;
  job.csvPath = csvFile_.Path();
  job.start = chunkStarts_[number];
  job.firstRow = static_cast<std::uint64_t>(number) * kRowsPerWorkbook;
  job.feed = &feed_;

  // The first workbook is named with the run's first event, every other one with its first row.
  RowStamp name;
  if (number == 0 && firstEvent_) {
    const LogEvent &first = *firstEvent_;
    name = {first.date.year, first.date.month,  first.date.day,
            first.time.hour, first.time.minute, first.time.second};
  } else {
    std::ifstream rows(job.csvPath, std::ios::binary);
    rows.seekg(static_cast<std::streamoff>(job.start));
    EventRow row;
    if (ReadCsvRow(rows, row)) {
      name = StampOf(row);
    }
  }
  const std::string path = BuildOutputFileName(kNameLength, output_.folder + "/", &context_.serialNumber,
                                               output_.base.c_str(), nullptr, nullptr, name.year, name.month,
                                               name.day, name.hour, name.minute, name.second);
  job.workbookPath = path + ".xlsx";
  job.label =
      path.substr(path.rfind('/') + 1) + "." + (output_.extension.empty() ? "xls/xlsx" : output_.extension);
  return job;
}

Run::ChunkResult Run::SaveChunk(const ChunkJob &job) {
  ChunkResult result;
  errno = 0;
  std::ifstream rows(job.csvPath, std::ios::binary);
  rows.seekg(static_cast<std::streamoff>(job.start));
  sk::workbook::WorkbookError error;
  auto sheet = EventSheet::Create(job.workbookPath, error);
  if (!sheet) {
    result.failure = WorkbookErrorStatus(error);
    return result;
  }
  if (!rows) {
    result.failure = FileErrorStatus(errno != 0 ? errno : EIO);
    return result;
  }
  sheet->WriteFileHeader(job.header);
  sheet->WriteTableHead();
  EventRow row;
  for (std::uint32_t done = 0; done < kRowsPerWorkbook && job.feed->WaitFor(job.firstRow + done); ++done) {
    if (!ReadCsvRow(rows, row)) {
      result.failure = FileErrorStatus(errno != 0 ? errno : EIO);
      return result;
    }
    if (!sheet->AppendRow(row)) {
      const auto refused = sheet->Error();
      result.failure = refused ? WorkbookErrorStatus(*refused) : kInternalError;
      return result;
    }
    if (const std::uint32_t sheetRow = kFirstEventRow + done; sheetRow % kProgressStep == 0) {
      const std::string label = LabelOf(StampOf(row));
      const std::lock_guard<std::mutex> guard(job.progress->lock);
      job.progress->row = sheetRow;
      job.progress->label = label;
    }
  }
  if (job.feed->Abandoned()) {
    result.abandoned = true;
    result.failure = kCanceled;
    return result;
  }
  result.lastLabel = LabelOf(StampOf(row));
  if (const auto saved = sheet->Save(job.staged ? &result.saved : nullptr)) {
    result.failure = WorkbookErrorStatus(*saved);
    return result;
  }
  result.rows = sheet->RowCount();
  return result;
}

void Run::Finish() {
  feed_.Abandon(); // workbooks that the run does not keep stop
  view_.SetPhaseText(kPhase0);
  view_.ResetProgress(Progress::Files);
  view_.ResetProgress(Progress::Events);
  if (!failure_.empty()) {
    view_.SetStatus(failure_);
  } else if (savedRows_ > 0) {
    view_.SetStatus(kConverted);
  } else if (error_ || !endedByCondition_) {
    if (view_.StatusText().empty()) {
      view_.SetStatus(kInternalError);
    }
  } else {
    view_.SetStatus(kNothingConverted);
  }
  view_.ShowStatus();
  if (!view_.OutputPattern().empty()) {
    view_.EnableOpenFolder();
  }
  FreeFileHeader(header_);
}

} // namespace

std::string FileErrorStatus(int systemError) {
  switch (systemError) {
  case ENOSPC:
  case EDQUOT:
    return "The Harddisk is full.";
  case EACCES:
  case EPERM:
  case EROFS:
    return "Access denied.";
  case ENOMEM:
    return "Insufficient memory to complete the operation.";
  default:
    return "A general I/O error occurred.";
  }
}

LogTimeSpan SpanOfIndexedLog(const std::string &logDir, const std::string &line) {
  const IndexEntry entry = DescribeIndexLine(logDir, line);
  FolderFile file;
  if (!entry.safe || file.Open(entry.top, entry.folder, entry.name, kMaxLogBytes) != FileProblem::None) {
    return LogTimeSpan{};
  }
  const std::uint8_t key = ubEncKeyG.load();
  FileSource source(file, key, PlanFileRepair(file, key).value_or(RepairPlan{}));
  return TimeSpanOfLog(source);
}

std::string WorkbookErrorStatus(const sk::workbook::WorkbookError &error) {
  return error.systemError != 0 ? FileErrorStatus(error.systemError) : kInternalError;
}

int ConvertLog2Excel(ConversionContext &context, ConversionView &view) {
  try {
    Run run(context, view);
    return run.Execute();
  } catch (const std::bad_alloc &) {
    view.SetStatus(FileErrorStatus(ENOMEM));
  } catch (const std::exception &) {
    view.SetStatus(kInternalError);
  }
  // The run's temporary files went with it; the tab must still see the end of the run.
  view.SetPhaseText(kPhase0);
  view.ResetProgress(Progress::Files);
  view.ResetProgress(Progress::Events);
  view.ShowStatus();
  return -1;
}

} // namespace sk::logconv
