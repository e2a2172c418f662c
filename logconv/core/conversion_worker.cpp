#include "logconv/core/conversion_worker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "logconv/core/csv_rows.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/folder_file.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/temp_file.h"
#include "protocol/file_scrambling.h"
#include "protocol/replacing_file.h"

namespace sk::logconv {
namespace {

constexpr std::uint32_t kProgressStep = 1000;
constexpr std::uint32_t kEventProgressMax = 65536;
constexpr std::size_t kNameLength = PATH_MAX;
constexpr unsigned kMaxParallelWorkbooks = 4;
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

class Run {
public:
  Run(ConversionContext &context, ConversionView &view) : context_(context), view_(view) {}

  int Execute();

private:
  bool Prepare(std::ifstream &index);
  void PhaseOne(std::ifstream &index);
  void ConvertLog(const std::string &line);
  void CopyParameterFile(const IndexEntry &entry, const std::vector<LogEvent> &events);
  bool WriteRow(const EventRow &row);
  void PhaseTwo();
  // How far a workbook in the making has got: its sheet row and that row's date and time.
  struct ChunkProgress {
    std::mutex lock;
    std::uint32_t row = 0;
    std::string label;
  };
  // One workbook of phase 2, built in a thread of its own from its rows of the conversion file.
  struct ChunkJob {
    std::string csvPath;
    std::uint64_t start = 0; // byte offset of its first row
    std::uint32_t rows = 0;
    std::string workbookPath;
    std::string label;
    ChunkProgress *progress = nullptr;
  };
  struct ChunkResult {
    std::uint32_t rows = 0;
    std::string failure; // the status of a failed save
    std::string lastLabel;
  };
  ChunkJob PrepareChunk(std::uint32_t number);
  static ChunkResult SaveChunk(ChunkJob job, const FileHeader &header);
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
  FileHeader header_ = NewFileHeader();
  ConfigLists lists_ = NewConfigLists();
  std::vector<LogEvent> events_;
  std::uint32_t rows_ = 0; // rows written in phase 1 (i)
  std::uint64_t bytesWritten_ = 0;
  std::vector<std::uint64_t> chunkStarts_; // where each workbook's rows begin in the conversion file
  std::array<ChunkProgress, kMaxParallelWorkbooks> progress_;
  std::uint32_t savedRows_ = 0; // rows saved in phase 2 (s)
  std::uint32_t filesDone_ = 0; // the file progress bar
  LogEvent lastWritten_;        // f: its date and time date the problem rows
  std::optional<LogEvent> firstEvent_;
  std::string lastParameterFile_;
  bool error_ = false;  // the run ended with an error
  std::string failure_; // the status of a failed write or save; it outranks every other
  bool endedByCondition_ = false;
};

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
  context_.outDir = output_.parent;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08u", context_.serialNumber);
  view_.SetOutputPattern(output_.folder + "/" + serial + "_*_" + output_.base + ".*");

  std::uint32_t lines = 0;
  for (std::string line; std::getline(index, line) && !(line.empty() || line == "\r");) {
    ++lines;
  }
  index.clear();
  index.seekg(0);
  view_.SetProgressMax(Progress::Files, 2 * lines);
  view_.SetPhaseText(kPhase1);
  lastWritten_.date = {2000, 1, 1};
  return true;
}

void Run::PhaseOne(std::ifstream &index) {
  std::string line;
  while (context_.state.load() == CONV_READING && failure_.empty() && std::getline(index, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty()) {
      ConvertLog(line);
    }
    if (context_.state.load() == CONV_IDLE) {
      break;
    }
  }
  csv_.flush();
  if (!csv_ && failure_.empty()) {
    Fail(FileErrorStatus(ENOSPC));
  }
}

void Run::ConvertLog(const std::string &line) {
  const IndexEntry entry = DescribeIndexLine(context_.logDir, line);
  view_.SetProgressValue(Progress::Files, ++filesDone_);
  view_.SetProgressLabel(Progress::Files, entry.fromSubFolder);

  // The log is descrambled in memory: no plain copy of it lies around, and it is read in one go.
  const char *problem = nullptr;
  std::string plain;
  if (!entry.safe) {
    problem = asbMissingMsgC; // a name that is not plain is never opened
  } else if (const FileProblem opened =
                 ReadFolderFile(entry.top, entry.folder, entry.name, kMaxLogBytes, plain);
             opened != FileProblem::None) {
    problem = ProblemMessage(opened);
  } else if (plain = DecodeBytes(key_, std::move(plain)); !HasLogDeclaration(plain)) {
    problem = asbNotsupportedMsgC;
  } else {
    CompleteXmlBytes(plain);
    FreeFileHeader(header_);
    ReadContext read{context_.filter, context_.state, context_.eventsRead, &view_};
    if (LoadEventsFromLogBytes(plain, entry.path, &header_, lists_, events_, read) != 0) {
      if (context_.state.load() == CONV_IDLE) {
        return;
      }
      problem = asbEmptyMsgC;
    }
  }
  if (problem != nullptr) {
    WriteRow(ProblemRow(lastWritten_, entry.fromController, problem));
    return;
  }

  CopyParameterFile(entry, events_);
  view_.SetProgressValue(Progress::Files, ++filesDone_);
  view_.SetProgressMax(Progress::Events, static_cast<std::uint32_t>(events_.size()));
  if (!events_.empty() && (!firstEvent_ || firstEvent_->date.day == 0)) {
    firstEvent_ = events_.front();
  }
  for (std::size_t at = 0; at < events_.size() && context_.state.load() != CONV_IDLE; ++at) {
    if (at % kProgressStep == 0) {
      view_.SetProgressValue(Progress::Events, static_cast<std::uint32_t>(at));
      view_.SetProgressLabel(Progress::Events,
                             DateTimeLabel(events_[at].date, events_[at].time) + " writing");
    }
    if (!WriteRow(EventRowOf(events_[at], lists_))) {
      break;
    }
  }
  if (!events_.empty()) {
    lastWritten_ = events_.back();
  }
  events_.clear();
  FreeConfigData(lists_);
}

void Run::CopyParameterFile(const IndexEntry &entry, const std::vector<LogEvent> &events) {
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
  const LogEvent &stamp = events.empty() ? lastWritten_ : events.front();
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
  return true;
}

void Run::PhaseTwo() {
  if (!failure_.empty()) {
    return;
  }
  if (context_.state.load() == CONV_IDLE) {
    view_.SetStatus(kCanceled);
    error_ = true;
    return;
  }
  context_.state = CONV_SAVING;
  view_.SetPhaseText(kPhase2);
  const auto chunks = static_cast<std::uint32_t>(chunkStarts_.size());
  view_.ResetProgress(Progress::Files);
  view_.SetProgressMax(Progress::Files, chunks);
  view_.ResetProgress(Progress::Events);
  view_.SetProgressMax(Progress::Events, kEventProgressMax);

  // Workbooks are independent: several are built at once, each reading its own rows from the file.
  const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxParallelWorkbooks);
  std::deque<std::pair<std::uint32_t, std::future<ChunkResult>>> running;
  std::vector<std::thread> threads;
  struct JoinAll {
    std::vector<std::thread> &threads;
    ~JoinAll() {
      for (auto &thread : threads) {
        thread.join();
      }
    }
  } joinAll{threads};
  std::uint32_t next = 0;
  while (next < chunks || !running.empty()) {
    while (running.size() < parallel && next < chunks && context_.state.load() != CONV_IDLE &&
           failure_.empty()) {
      ChunkJob job = PrepareChunk(next);
      view_.SetProgressLabel(Progress::Files, job.label);
      auto task = std::make_shared<std::packaged_task<ChunkResult()>>(
          [job, this] { return SaveChunk(job, header_); });
      std::future<ChunkResult> pending = task->get_future();
      try {
        threads.push_back(context_.startThread([task] { (*task)(); }));
      } catch (const std::system_error &) {
        // No thread to be had: this workbook is built here and now.
        (*task)();
      }
      running.emplace_back(next, std::move(pending));
      ++next;
    }
    if (running.empty()) {
      break;
    }
    auto &[number, pending] = running.front();
    ChunkProgress &progress = progress_[number % kMaxParallelWorkbooks];
    std::uint32_t shownRow = 0;
    while (pending.wait_for(kProgressPoll) != std::future_status::ready) {
      const std::lock_guard<std::mutex> guard(progress.lock);
      if (progress.row != shownRow) {
        shownRow = progress.row;
        view_.SetProgressValue(Progress::Events, progress.row);
        view_.SetProgressLabel(Progress::Events, progress.label);
      }
    }
    const ChunkResult result = pending.get();
    running.pop_front();
    if (!result.failure.empty()) {
      if (failure_.empty()) {
        Fail(result.failure);
      }
      continue;
    }
    savedRows_ += result.rows;
    view_.SetProgressValue(Progress::Files, number + 1);
    view_.SetProgressLabel(Progress::Events, result.lastLabel);
  }
  endedByCondition_ = failure_.empty() && (next >= chunks || context_.state.load() != CONV_IDLE);
}

Run::ChunkJob Run::PrepareChunk(std::uint32_t number) {
  ChunkJob job;
  job.csvPath = csvFile_.Path();
  job.start = chunkStarts_[number];
  job.rows = std::min(kRowsPerWorkbook, rows_ - number * kRowsPerWorkbook);
  job.progress = &progress_[number % kMaxParallelWorkbooks];
  {
    const std::lock_guard<std::mutex> guard(job.progress->lock);
    job.progress->row = 0;
    job.progress->label.clear();
  }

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

Run::ChunkResult Run::SaveChunk(ChunkJob job, const FileHeader &header) {
  ChunkResult result;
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
  sheet->WriteFileHeader(header);
  sheet->WriteTableHead();
  EventRow row;
  for (std::uint32_t done = 0; done < job.rows && ReadCsvRow(rows, row); ++done) {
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
  result.lastLabel = LabelOf(StampOf(row));
  if (const auto saved = sheet->Save()) {
    result.failure = WorkbookErrorStatus(*saved);
    return result;
  }
  result.rows = sheet->RowCount();
  return result;
}

void Run::Finish() {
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
  std::string plain;
  if (!entry.safe ||
      ReadFolderFile(entry.top, entry.folder, entry.name, kMaxLogBytes, plain) != FileProblem::None) {
    return LogTimeSpan{};
  }
  plain = DecodeBytes(ubEncKeyG.load(), std::move(plain));
  CompleteXmlBytes(plain);
  return GetLogfileTimeIntervalBytes(plain);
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
