#include "logconv/core/conversion_worker.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "logconv/core/chunk_writer.h"
#include "logconv/core/conversion_file.h"
#include "logconv/core/conversion_status.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/folder_file.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/log_stream.h"
#include "logconv/core/work_pool.h"
#include "platform/workbook/workbook.h"
#include "protocol/file_scrambling.h"
#include "protocol/replacing_file.h"

namespace sk::logconv {
namespace {

constexpr std::uint32_t kEventProgressMax = 65536;
constexpr std::size_t kNameLength = PATH_MAX;
constexpr unsigned kMaxParallelWorkbooks = 4;
constexpr unsigned kMaxLogsAhead = 3;
constexpr std::uint32_t kCommitStep = 4096; // rows between two hand-overs to the workbooks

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

// One conversion: phase 1 reads the logs of the index into the conversion file, phase 2 saves its
// rows as workbooks, and the end shows how it went.
class Run {
public:
  Run(ConversionContext &context, ConversionView &view) : context_(context), view_(view) {}
  ~Run();

  int Execute();

private:
  bool Prepare(std::ifstream &index);
  void PhaseOne();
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
  void StartReadyWorkbooks();
  void StartWorkbook(std::uint32_t number, bool staged);
  void PhaseTwo();
  void Finish();
  void Fail(const std::string &status) {
    error_ = true;
    failure_ = status;
  }

  ConversionContext &context_;
  ConversionView &view_;
  std::uint8_t key_ = 0;
  ConversionFile conversionFile_;
  OutputName output_;
  std::vector<std::string> lines_;
  FileHeader header_ = NewFileHeader();        // of the log read last: the workbooks carry it
  FileHeader guessedHeader_ = NewFileHeader(); // what the workbooks started early carry
  std::uint32_t expected_ = 0;                 // rows the log being written announced
  bool logRows_ = false;                       // the log being written has given rows
  bool logDone_ = false;                       // the log being written said all there is (a problem row)
  std::uint32_t savedRows_ = 0;                // rows in the workbooks saved
  std::uint32_t filesDone_ = 0;                // the file progress bar
  LogEvent lastWritten_;                       // the problem rows carry its date and time
  std::optional<LogEvent> firstEvent_;         // names the first workbook
  std::string lastParameterFile_;
  bool error_ = false;  // the run ended with an error
  std::string failure_; // the status of a failed write or save; it outranks every other
  bool endedByCondition_ = false;

  // Declared last: the threads end before what they use goes.
  std::optional<ChunkWriter> workbooks_;
  std::map<std::size_t, std::shared_ptr<LogChannel>> ahead_;
  std::optional<WorkPool> readers_;
};

Run::~Run() {
  for (auto &[at, channel] : ahead_) {
    channel->Abandon();
  }
  readers_.reset();
  workbooks_.reset();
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
    PhaseOne();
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
  if (!conversionFile_.Open()) {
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

void Run::PhaseOne() {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  workbooks_.emplace(std::min(cores, kMaxParallelWorkbooks), context_.startThread, conversionFile_.Path(),
                     WorkbookNaming{output_.folder, output_.base, output_.extension, context_.serialNumber});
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
  if (conversionFile_.Flush() != 0 && failure_.empty()) {
    Fail(FileErrorStatus(ENOSPC));
  }
  CommitRows();
  workbooks_->Feed().Close();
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
      ReadAhead(entry, key_, context_.filter, context_.state, *channel);
    });
  }
}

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

void Run::TakeLog(std::size_t at) {
  const IndexEntry entry = DescribeIndexLine(context_.logDir, lines_[at]);
  view_.SetProgressValue(Progress::Files, ++filesDone_);
  view_.SetProgressLabel(Progress::Files, entry.fromSubFolder);
  if (auto ahead = ahead_.find(at); ahead != ahead_.end()) {
    const std::shared_ptr<LogChannel> channel = ahead->second;
    ahead_.erase(ahead);
    const AbandonOnExit abandon(*channel); // however the run leaves this log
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
  if (const int failed = conversionFile_.Append(row); failed != 0) {
    // A row that is not written whole would be lost: the run stops with the failure.
    Fail(FileErrorStatus(failed));
    return false;
  }
  if (conversionFile_.Rows() - conversionFile_.CommittedRows() >= kCommitStep) {
    CommitRows();
  }
  return true;
}

bool Run::WriteRows(const RowPiece &piece) {
  if (const int failed = conversionFile_.Append(piece.text, piece.ends); failed != 0) {
    Fail(FileErrorStatus(failed));
    return false;
  }
  if (conversionFile_.Rows() - conversionFile_.CommittedRows() >= kCommitStep) {
    CommitRows();
  }
  return true;
}

// The rows written so far go to the file for the workbooks that follow them; a workbook whose first
// row is there starts.
void Run::CommitRows() {
  if (conversionFile_.Rows() == conversionFile_.CommittedRows() || !failure_.empty()) {
    return;
  }
  if (const int failed = conversionFile_.Commit(); failed != 0) {
    Fail(FileErrorStatus(failed));
    return;
  }
  workbooks_->Feed().Commit(conversionFile_.Rows());
  StartReadyWorkbooks();
}

void Run::StartReadyWorkbooks() {
  if (!workbooks_ || workbooks_->Threads() == 0) {
    return; // a workbook built in the run's own thread waits until every row is read
  }
  const auto &starts = conversionFile_.ChunkStarts();
  for (std::uint32_t number = 0; number < starts.size(); ++number) {
    if (workbooks_->Started(number)) {
      continue;
    }
    // The first workbook is named with the run's first event: it waits until there is one.
    if (number == 0 && !(firstEvent_ && firstEvent_->date.day != 0)) {
      continue;
    }
    StartWorkbook(number, true);
  }
}

void Run::StartWorkbook(std::uint32_t number, bool staged) {
  const LogEvent *nameEvent = number == 0 && firstEvent_ ? &*firstEvent_ : nullptr;
  workbooks_->Start(number, conversionFile_.ChunkStarts()[number], nameEvent,
                    staged ? guessedHeader_ : header_, staged);
}

void Run::PhaseTwo() {
  if (!failure_.empty()) {
    workbooks_->Feed().Abandon();
    return;
  }
  if (context_.state.load() == CONV_IDLE) {
    workbooks_->Feed().Abandon();
    view_.SetStatus(kCanceled);
    error_ = true;
    return;
  }
  context_.state = CONV_SAVING;
  view_.SetPhaseText(kPhase2);
  const auto count = static_cast<std::uint32_t>(conversionFile_.ChunkStarts().size());
  view_.ResetProgress(Progress::Files);
  view_.SetProgressMax(Progress::Files, count);
  view_.ResetProgress(Progress::Events);
  view_.SetProgressMax(Progress::Events, kEventProgressMax);

  const std::size_t parallel = std::max<std::size_t>(1, workbooks_->Threads());
  std::uint32_t collected = 0;
  for (; collected < count; ++collected) {
    // Keep a few workbooks in the making; none is started once the run is stopped or has failed.
    std::size_t inFlight = workbooks_->InFlight(collected);
    for (std::uint32_t number = collected; number < count && inFlight < parallel; ++number) {
      if (workbooks_->Started(number)) {
        continue;
      }
      if (context_.state.load() == CONV_IDLE || !failure_.empty()) {
        break;
      }
      StartWorkbook(number, false);
      ++inFlight;
    }
    if (!workbooks_->Started(collected)) {
      break;
    }
    view_.SetProgressLabel(Progress::Files, workbooks_->Label(collected));
    const ChunkResult result = workbooks_->Collect(collected, header_, view_);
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

void Run::Finish() {
  if (workbooks_) {
    workbooks_->Feed().Abandon(); // workbooks that the run does not keep stop
  }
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
