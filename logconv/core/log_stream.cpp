#include "logconv/core/log_stream.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "logconv/core/conversion_status.h"
#include "logconv/core/conversion_worker.h"
#include "logconv/core/csv_rows.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/folder_file.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/log_segments.h"
#include "logconv/core/log_time_span.h"
#include "platform/xml/xml_document.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_settings.h"

namespace sk::logconv {
namespace {

constexpr std::uint32_t kProgressStep = 1000;
constexpr std::size_t kPieceRows = 2048; // rows made at a time by a log's reader

std::string DateTimeLabel(const CalDate &date, const TimeOfDay &time) {
  return FormatDateTimeText(20, date, time, ' ');
}

// The plain bytes of a log file, descrambled as they are read and repaired at the end without
// holding the log; read in order, or at any offset from any thread.
class FileSource final : public PlainSource, public PlainBytes {
public:
  FileSource(FolderFile &file, std::uint8_t key, const RepairPlan &plan)
      : mFile(file), mKeep(plan.result == RepairResult::Repaired ? plan.keep : file.Size()),
        mSuffix(plan.result == RepairResult::Repaired ? plan.suffix : std::string()) {
    for (unsigned byte = 0; byte < mTable.size(); ++byte) {
      mTable[byte] = static_cast<char>(DecodeByte(key, static_cast<std::uint8_t>(byte)));
    }
  }
  long Read(char *buffer, std::size_t capacity) override {
    const long got = ReadAt(buffer, capacity, mAt);
    mAt += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    return got;
  }
  bool Rewind() override {
    mAt = 0;
    return true;
  }
  std::uint64_t Size() const override { return mKeep + mSuffix.size(); }
  long ReadAt(char *buffer, std::size_t capacity, std::uint64_t at) const override {
    if (at < mKeep) {
      const long got =
          mFile.ReadAt(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, mKeep - at)), at);
      if (got <= 0) {
        return got; // a file that shrank meanwhile ends here
      }
      for (long i = 0; i < got; ++i) {
        buffer[i] = mTable[static_cast<unsigned char>(buffer[i])];
      }
      return got;
    }
    const std::uint64_t into = std::min<std::uint64_t>(at - mKeep, mSuffix.size());
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, mSuffix.size() - into));
    std::copy_n(mSuffix.data() + into, want, buffer);
    return static_cast<long>(want);
  }

private:
  FolderFile &mFile;
  std::uint64_t mKeep;
  std::string mSuffix;
  std::uint64_t mAt = 0;
  std::array<char, 256> mTable{};
};

// Turns accepted events into rows, in pieces, as the reader hands them over.
class RowMaker final : public EventSink {
public:
  RowMaker(LogConsumer &consumer, LogHead &head, const ConfigLists &lists)
      : mConsumer(consumer), mHead(head), mLists(lists) {}
  void Begin(std::uint32_t expected) override {
    mHead.expected = expected;
    mConsumer.Head(std::move(mHead));
  }
  bool Take(LogEvent &&event) override {
    if (mPiece.ends.empty()) {
      mPiece.first = event;
    }
    if (mIndex % kProgressStep == 0) {
      mPiece.labels.emplace_back(mIndex, DateTimeLabel(event.date, event.time) + " writing");
    }
    ++mIndex;
    AppendCsvRow(mPiece.text, EventRowOf(event, mLists));
    mPiece.ends.push_back(static_cast<std::uint32_t>(mPiece.text.size()));
    mPiece.last = std::move(event);
    return mPiece.ends.size() < kPieceRows || Flush();
  }
  bool Flush() {
    if (mPiece.ends.empty()) {
      return true;
    }
    const bool going = mConsumer.Piece(std::move(mPiece));
    mPiece = RowPiece{};
    return going;
  }

private:
  LogConsumer &mConsumer;
  LogHead &mHead;
  const ConfigLists &mLists;
  RowPiece mPiece;
  std::uint32_t mIndex = 0;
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
  // A log the repair cannot close is read as it is: the read reports what is wrong with it.
  (void)CompleteXmlBytes(plain);
  return LoadEventsFromLogBytes(plain, entry.path, &header, lists, events, read);
}

} // namespace

EventRow EventRowOf(const LogEvent &event, const ConfigLists &lists) {
  EventRow row;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    row[column] = atpfGetEventAttribute[column](event, lists);
  }
  return row;
}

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
    // A large log goes to the helper threads in segments.
    if (read.segmentPool != nullptr && read.segmentPool->Threads() > 0 &&
        source.Size() >= 2 * static_cast<std::uint64_t>(read.segmentBytes)) {
      if (const auto result = ProduceLogInSegments(source, head, lists, consumer, read, *read.segmentPool,
                                                   read.segmentBytes)) {
        consumer.End(*result);
        return;
      }
    }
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

LogHead LogChannel::TakeHead() {
  std::optional<Message> message = mMessages.Pop();
  if (!message || !std::holds_alternative<LogHead>(*message)) {
    throw std::logic_error("a log read ahead gave no head");
  }
  return std::move(std::get<LogHead>(*message));
}

std::optional<RowPiece> LogChannel::TakePiece(int &result) {
  std::optional<Message> message = mMessages.Pop();
  if (message && std::holds_alternative<RowPiece>(*message)) {
    return std::move(std::get<RowPiece>(*message));
  }
  if (!message || !std::holds_alternative<int>(*message)) {
    throw std::logic_error("a log read ahead ended without its result");
  }
  result = std::get<int>(*message);
  return std::nullopt;
}

namespace {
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
} // namespace

void ReadAhead(const IndexEntry &entry, std::uint8_t key, const EventFilter &filter,
               const std::atomic<std::uint32_t> &state, LogChannel &channel, WorkPool *segmentPool,
               std::size_t segmentBytes) {
  try {
    AheadView view;
    std::atomic<std::uint32_t> accepted{0}; // counted when the run takes the rows
    ReadContext read{filter, state, accepted, &view, segmentPool, segmentBytes};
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
    } reports(channel, view);
    if (state.load() != CONV_READING) {
      reports.Head(LogHead{});
      reports.End(-1);
      return;
    }
    ProduceLog(entry, key, read, reports);
  } catch (...) {
    channel.Fail(std::current_exception());
  }
}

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
    tag.back() = '/';
    tag += '>';
  }
  sk::xml::Document document;
  if (document.LoadBytes(tag)) {
    const sk::xml::Node root = document.Root();
    for (auto &entryOfHeader : header) {
      if (auto value = root.AttributeText(entryOfHeader.label); value && !value->empty()) {
        entryOfHeader.value = std::move(value);
      }
    }
  }
  return header;
}

LogTimeSpan SpanOfIndexedLog(const std::string &logDir, const std::string &line) {
  const IndexEntry entry = DescribeIndexLine(logDir, line);
  FolderFile file;
  if (!entry.safe || file.Open(entry.top, entry.folder, entry.name, kMaxLogBytes) != FileProblem::None) {
    return LogTimeSpan{};
  }
  const std::uint8_t key = Settings().ubEncKeyG.load();
  FileSource source(file, key, PlanFileRepair(file, key).value_or(RepairPlan{}));
  return TimeSpanOfLog(source);
}

} // namespace sk::logconv
