#include "logconv/core/conversion_worker.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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
#include "protocol/run_settings.h"

namespace sk::logconv {
namespace {

constexpr std::uint32_t kEventProgressMax = 65536;
constexpr std::size_t kNameLength = PATH_MAX;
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
  if (stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR; // a file of that name is in the way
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
  Run(ConversionContext &context, ConversionView &view) : mContext(context), mView(view) {}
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
  void StartWorkbook(std::uint32_t number, bool early);
  void PhaseTwo();
  void Finish();
  void Fail(const std::string &status) {
    mError = true;
    mFailure = status;
  }

  ConversionContext &mContext;
  ConversionView &mView;
  std::uint8_t mKey = 0;
  ConversionFile mConversionFile;
  OutputName mOutput;
  std::vector<std::string> mLines;
  FileHeader mHeader = NewFileHeader();        // of the log read last: the workbooks carry it
  FileHeader mGuessedHeader = NewFileHeader(); // what the workbooks started early carry
  std::uint32_t mExpected = 0;                 // rows the log being written announced
  bool mLogRows = false;                       // the log being written has given rows
  bool mLogDone = false;                       // the log being written said all there is (a problem row)
  std::uint32_t mSavedRows = 0;                // rows in the workbooks saved
  std::uint32_t mFilesDone = 0;                // the file progress bar
  LogEvent mLastWritten;                       // the problem rows carry its date and time
  std::optional<LogEvent> mFirstEvent;         // names the first workbook
  std::string mLastParameterFile;
  bool mError = false;  // the run ended with an error
  std::string mFailure; // the status of a failed write or save; it outranks every other
  bool mEndedByCondition = false;

  // Declared last: the threads end before what they use goes.
  std::optional<ChunkWriter> mWorkbooks;
  std::map<std::size_t, std::shared_ptr<LogChannel>> mAhead;
  std::optional<WorkPool> mSegments; // reads a large log in segments; the readers ahead use it too
  std::optional<WorkPool> mReaders;
};

Run::~Run() {
  for (auto &[at, channel] : mAhead) {
    channel->Abandon();
  }
  mReaders.reset();
  mSegments.reset();
  mWorkbooks.reset();
}

int Run::Execute() {
  mView.SetPhaseText(kPhase0);
  mView.ResetStatus();
  mView.ResetProgress(Progress::Files);
  mView.ResetProgress(Progress::Events);
  mView.SetProgressLabel(Progress::Files, "");
  mView.SetProgressLabel(Progress::Events, "");

  std::ifstream index(mContext.tmpIndexPath, std::ios::binary);
  if (mContext.tmpIndexPath.empty() || !index) {
    mView.SetStatus("Error while opening temporary index file.");
    mView.ShowStatus();
    return -1;
  }
  mKey = Settings().ubEncKeyG.load();
  mView.ReadFilter(mContext.filter);
  if (Prepare(index)) {
    PhaseOne();
    PhaseTwo();
  }
  Finish();
  return mEndedByCondition ? 0 : -1;
}

bool Run::Prepare(std::ifstream &index) {
  const SaveAnswer answer = mView.AskSaveName(mContext.outDir);
  if (answer.kind == SaveAnswer::Failed) {
    mError = true;
    return false;
  }
  if (answer.kind == SaveAnswer::Cancelled || answer.path.empty()) {
    mView.SetStatus(kCanceled);
    mError = true;
    return false;
  }
  if (!mConversionFile.Open()) {
    mView.SetStatus("Error while opening temporary conversion file.");
    mError = true;
    return false;
  }
  mView.ShowStatus();

  mOutput = SplitSaveName(answer.path);
  if (const int made = MakeOutputFolder(mOutput.folder); made != 0) {
    mView.SetStatus(FileErrorStatus(made, mOutput.folder));
    mError = true;
    return false;
  }
  // What a conversion killed mid-way (kill -9, power) left here goes before this one writes.
  sk::workbook::RemoveLeftoverTemporaries(mOutput.folder);
  mContext.outDir = mOutput.parent;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08u", mContext.serialNumber);
  mView.SetOutputPattern(mOutput.folder + "/" + serial + "_*_" + mOutput.base + ".*");

  std::uint32_t lines = 0;
  bool counting = true;
  for (std::string line; std::getline(index, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    counting = counting && !line.empty();
    lines += counting ? 1 : 0;
    mLines.push_back(std::move(line));
  }
  mView.SetProgressMax(Progress::Files, 2 * lines);
  mView.SetPhaseText(kPhase1);
  mLastWritten.date = {2000, 1, 1};
  return true;
}

void Run::PhaseOne() {
  const unsigned cores = AllowedCores();
  mWorkbooks.emplace(cores, mContext.startThread, mConversionFile.Path(),
                     WorkbookNaming{mOutput.folder, mOutput.base, mOutput.extension, mContext.serialNumber});
  mSegments.emplace(cores > 1 ? cores : 0, mContext.startThread);
  mReaders.emplace(std::min(cores - 1, kMaxLogsAhead), mContext.startThread);
  for (std::size_t at = mLines.size(); at-- > 0;) {
    if (const auto header = HeaderOfLog(DescribeIndexLine(mContext.logDir, mLines[at]), mKey)) {
      mGuessedHeader = *header;
      break;
    }
  }
  for (std::size_t at = 0; at < mLines.size() && mContext.state.load() == CONV_READING && mFailure.empty();
       ++at) {
    if (mLines[at].empty()) {
      continue;
    }
    ScheduleAhead(at + 1);
    TakeLog(at);
    if (mContext.state.load() == CONV_IDLE) {
      break;
    }
  }
  if (const int failed = mConversionFile.Flush(); failed != 0 && mFailure.empty()) {
    Fail(FileErrorStatus(failed, mConversionFile.Path()));
  }
  CommitRows();
  mWorkbooks->Feed().Close();
  for (auto &[at, channel] : mAhead) {
    channel->Abandon();
  }
  mReaders.reset();
  mSegments.reset();
  mAhead.clear();
}

// Helper threads read the next logs while the run writes the rows of the current one; the run takes
// them in the index's order.
void Run::ScheduleAhead(std::size_t from) {
  if (!mReaders || mReaders->Threads() == 0) {
    return;
  }
  const std::size_t window = mReaders->Threads();
  for (std::size_t at = from; at < mLines.size() && at < from + window; ++at) {
    if (mLines[at].empty() || mAhead.count(at) != 0) {
      continue;
    }
    auto channel = std::make_shared<LogChannel>();
    mAhead.emplace(at, channel);
    mReaders->Submit([this, channel, entry = DescribeIndexLine(mContext.logDir, mLines[at])] {
      ReadAhead(entry, mKey, mContext.filter, mContext.state, *channel, &*mSegments, mContext.segmentBytes);
    });
  }
}

// The run's own reading of a log: straight to the run.
template <typename OnHead, typename OnPiece, typename OnEnd> class DirectConsumer final : public LogConsumer {
public:
  DirectConsumer(OnHead head, OnPiece piece, OnEnd end) : mHead(head), mPiece(piece), mEnd(end) {}
  void Head(LogHead &&head) override { mHead(std::move(head)); }
  bool Piece(RowPiece &&piece) override { return mPiece(piece); }
  void End(int result) override { mEnd(result); }

private:
  OnHead mHead;
  OnPiece mPiece;
  OnEnd mEnd;
};

void Run::TakeLog(std::size_t at) {
  const IndexEntry entry = DescribeIndexLine(mContext.logDir, mLines[at]);
  mView.SetProgressValue(Progress::Files, ++mFilesDone);
  mView.SetProgressLabel(Progress::Files, entry.fromSubFolder);
  if (auto ahead = mAhead.find(at); ahead != mAhead.end()) {
    const std::shared_ptr<LogChannel> channel = ahead->second;
    mAhead.erase(ahead);
    const AbandonOnExit abandon(*channel); // however the run leaves this log
    LogHead head = channel->TakeHead();
    if (mContext.state.load() != CONV_READING) {
      return; // read while the run was being stopped: it may be cut short
    }
    for (const auto &[title, report] : head.parseErrors) {
      mView.ShowParseError(title, report);
    }
    BeginLog(entry, std::move(head));
    int result = -1;
    bool writing = !mLogDone;
    while (writing) {
      std::optional<RowPiece> piece = channel->TakePiece(result);
      if (!piece) {
        EndLog(entry, result);
        break;
      }
      mContext.eventsRead.fetch_add(static_cast<std::uint32_t>(piece->ends.size()));
      writing = WritePiece(entry, *piece);
    }
  } else {
    ReadContext read{mContext.filter, mContext.state, mContext.eventsRead,
                     &mView,          &*mSegments,    mContext.segmentBytes};
    DirectConsumer consumer([&](LogHead &&head) { BeginLog(entry, std::move(head)); },
                            [&](const RowPiece &piece) { return !mLogDone && WritePiece(entry, piece); },
                            [&](int result) {
                              if (!mLogDone) {
                                EndLog(entry, result);
                              }
                            });
    ProduceLog(entry, mKey, read, consumer);
  }
  CommitRows();
}

void Run::BeginLog(const IndexEntry &entry, LogHead &&head) {
  mLogRows = false;
  mLogDone = false;
  if (head.problem != nullptr) {
    WriteRow(ProblemRow(mLastWritten, entry.fromController, head.problem));
    mLogDone = true;
    return;
  }
  mHeader = std::move(head.header);
  mExpected = head.expected;
}

// The first rows of a log come after its parameter file's copy, which is named with its first event.
bool Run::WritePiece(const IndexEntry &entry, const RowPiece &piece) {
  if (!mLogRows) {
    mLogRows = true;
    CopyParameterFile(entry, piece.first);
    mView.SetProgressValue(Progress::Files, ++mFilesDone);
    mView.SetProgressMax(Progress::Events, mExpected);
    if (!mFirstEvent || mFirstEvent->date.day == 0) {
      mFirstEvent = piece.first;
    }
  }
  if (mContext.state.load() == CONV_IDLE || !mFailure.empty()) {
    return false;
  }
  for (const auto &[index, label] : piece.labels) {
    mView.SetProgressValue(Progress::Events, index);
    mView.SetProgressLabel(Progress::Events, label);
  }
  const bool written = WriteRows(piece);
  mLastWritten = piece.last;
  return written;
}

void Run::EndLog(const IndexEntry &entry, int result) {
  if (mLogRows) {
    return;
  }
  if (result != 0) {
    if (mContext.state.load() != CONV_IDLE) {
      WriteRow(ProblemRow(mLastWritten, entry.fromController, asbEmptyMsgC));
    }
    return;
  }
  // A log without rows to write: wholly outside the range, or without events.
  CopyParameterFile(entry, mLastWritten);
  mView.SetProgressValue(Progress::Files, ++mFilesDone);
  mView.SetProgressMax(Progress::Events, 0);
}

void Run::CopyParameterFile(const IndexEntry &entry, const LogEvent &stamp) {
  const auto &name = mHeader[kParameterFileEntry].value;
  if (!name) {
    return;
  }
  if (!IsPlainFileName(*name)) {
    // Never opened: reported like a missing file, at the place of its log.
    std::string folder = entry.fromController.substr(0, entry.fromController.rfind('\\') + 1);
    WriteRow(ProblemRow(mLastWritten, folder + *name, asbMissingMsgC));
    mView.SetStatus(kParameterCopyFailed);
    mView.ShowStatus();
    return;
  }
  const std::string path = entry.logFolder + "/" + *name;
  if (path == mLastParameterFile) {
    return;
  }
  mLastParameterFile = path;
  const std::string target = BuildOutputFileName(
      kNameLength, mOutput.folder + "/", &mContext.serialNumber, nullptr, "xml",
      IsLogFolder(entry.subFolder) ? nullptr : entry.subFolder.c_str(), stamp.date.year, stamp.date.month,
      stamp.date.day, stamp.time.hour, stamp.time.minute, stamp.time.second);
  std::string failure; // which file and why, when the copy failed
  int failed = 0;
  std::string plain;
  const FileProblem opened = ReadFolderFile(entry.top, entry.folder, *name, kMaxParameterFileBytes, plain);
  if (opened == FileProblem::None) {
    plain = DecodeBytes(mKey, std::move(plain));
    ReplacingFile out;
    failed = out.Open(target);
    failed = failed != 0 ? failed : out.Write(plain);
    failed = failed != 0 ? failed : out.Commit();
    if (failed != 0) {
      failure = target + ": " + std::strerror(-failed);
    }
  } else {
    failure = path + ": " + ProblemReason(opened);
    if (opened != FileProblem::Missing) {
      // Never read: said at the place of its log, as a log of that kind would be.
      std::string folder = entry.fromController.substr(0, entry.fromController.rfind('\\') + 1);
      WriteRow(ProblemRow(mLastWritten, folder + *name, ProblemMessage(opened)));
    }
  }
  if (!failure.empty()) {
    mView.SetStatus(std::string(kParameterCopyFailed) + "\n" + failure);
    mView.ShowStatus();
  }
}

bool Run::WriteRow(const EventRow &row) {
  if (const int failed = mConversionFile.Append(row); failed != 0) {
    // A row that is not written whole would be lost: the run stops with the failure.
    Fail(FileErrorStatus(failed, mConversionFile.Path()));
    return false;
  }
  if (mConversionFile.Rows() - mConversionFile.CommittedRows() >= kCommitStep) {
    CommitRows();
  }
  return true;
}

bool Run::WriteRows(const RowPiece &piece) {
  if (const int failed = mConversionFile.Append(piece.text, piece.ends); failed != 0) {
    Fail(FileErrorStatus(failed, mConversionFile.Path()));
    return false;
  }
  if (mConversionFile.Rows() - mConversionFile.CommittedRows() >= kCommitStep) {
    CommitRows();
  }
  return true;
}

// The rows written so far go to the file for the workbooks that follow them; a workbook whose first
// row is there starts.
void Run::CommitRows() {
  if (mConversionFile.Rows() == mConversionFile.CommittedRows() || !mFailure.empty()) {
    return;
  }
  if (const int failed = mConversionFile.Commit(); failed != 0) {
    Fail(FileErrorStatus(failed, mConversionFile.Path()));
    return;
  }
  mWorkbooks->Feed().Commit(mConversionFile.Rows());
  StartReadyWorkbooks();
}

void Run::StartReadyWorkbooks() {
  if (!mWorkbooks || mWorkbooks->Threads() == 0) {
    return; // a workbook built in the run's own thread waits until every row is read
  }
  const auto &starts = mConversionFile.ChunkStarts();
  for (std::uint32_t number = 0; number < starts.size(); ++number) {
    if (mWorkbooks->Started(number)) {
      continue;
    }
    // The first workbook is named with the run's first event: it waits until there is one.
    if (number == 0 && !(mFirstEvent && mFirstEvent->date.day != 0)) {
      continue;
    }
    StartWorkbook(number, true);
  }
}

void Run::StartWorkbook(std::uint32_t number, bool early) {
  const LogEvent *nameEvent = number == 0 && mFirstEvent ? &*mFirstEvent : nullptr;
  mWorkbooks->Start(number, mConversionFile.ChunkStarts()[number], nameEvent,
                    early ? mGuessedHeader : mHeader, early);
}

void Run::PhaseTwo() {
  if (!mFailure.empty()) {
    mWorkbooks->Feed().Abandon();
    return;
  }
  if (mContext.state.load() == CONV_IDLE) {
    mWorkbooks->Feed().Abandon();
    mView.SetStatus(kCanceled);
    mError = true;
    return;
  }
  mContext.state = CONV_SAVING;
  mView.SetPhaseText(kPhase2);
  const auto count = static_cast<std::uint32_t>(mConversionFile.ChunkStarts().size());
  mView.ResetProgress(Progress::Files);
  mView.SetProgressMax(Progress::Files, count);
  mView.ResetProgress(Progress::Events);
  mView.SetProgressMax(Progress::Events, kEventProgressMax);

  const std::size_t parallel = std::max<std::size_t>(1, mWorkbooks->Threads());
  std::uint32_t collected = 0;
  for (; collected < count; ++collected) {
    // Keep a few workbooks in the making; none is started once the run is stopped or has failed.
    std::size_t inFlight = mWorkbooks->InFlight(collected);
    for (std::uint32_t number = collected; number < count && inFlight < parallel; ++number) {
      if (mWorkbooks->Started(number)) {
        continue;
      }
      if (mContext.state.load() == CONV_IDLE || !mFailure.empty()) {
        break;
      }
      StartWorkbook(number, false);
      ++inFlight;
    }
    if (!mWorkbooks->Started(collected)) {
      break;
    }
    mView.SetProgressLabel(Progress::Files, mWorkbooks->Label(collected));
    const ChunkResult result = mWorkbooks->Collect(collected, mHeader, mView);
    if (!result.failure.empty()) {
      // The workbooks stay complete and in order up to this one; those after it go.
      if (mFailure.empty()) {
        Fail(result.failure);
      }
      break;
    }
    mSavedRows += result.rows;
    mView.SetProgressValue(Progress::Files, collected + 1);
    mView.SetProgressLabel(Progress::Events, result.lastLabel);
  }
  mEndedByCondition = mFailure.empty() && (collected >= count || mContext.state.load() != CONV_IDLE);
}

void Run::Finish() {
  if (mWorkbooks) {
    mWorkbooks->Feed().Abandon(); // workbooks that the run does not keep stop
  }
  mView.SetPhaseText(kPhase0);
  mView.ResetProgress(Progress::Files);
  mView.ResetProgress(Progress::Events);
  if (!mFailure.empty()) {
    mView.SetStatus(mFailure);
  } else if (mSavedRows > 0) {
    mView.SetStatus(kConverted);
  } else if (mError || !mEndedByCondition) {
    if (mView.StatusText().empty()) {
      mView.SetStatus(kInternalError);
    }
  } else {
    mView.SetStatus(kNothingConverted);
  }
  mView.ShowStatus();
  if (!mView.OutputPattern().empty()) {
    mView.EnableOpenFolder();
  }
  FreeFileHeader(mHeader);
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
