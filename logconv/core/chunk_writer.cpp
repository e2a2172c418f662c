/*
 * Writes the converted event rows into workbooks in parallel, one chunk of kRowsPerWorkbook rows
 * per workbook. Each chunk is saved by a pool task that reads the run's CSV rows file from a byte
 * offset. RowFeed tells those tasks how many rows are committed, so a chunk can start before all
 * its rows exist and waits for each one, and abandoning the feed stops every task. A chunk is
 * written under a temporary placeholder in the output folder. Collect, called per chunk number,
 * waits for the task while showing its progress, then moves the file to its target name or saves
 * it again when it was started early under a header that has since changed.
 */
#include "logconv/core/chunk_writer.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>

#include "logconv/core/conversion_status.h"
#include "logconv/core/csv_rows.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/log_folder_scan.h"
#include "platform/workbook/workbook.h"

namespace sk::logconv {
namespace {

constexpr std::size_t kNameLength = PATH_MAX;
// Saving publishes its progress at each 1000th sheet row, and Collect looks at it every 50 ms.
constexpr std::uint32_t kProgressStep = 1000;
constexpr std::chrono::milliseconds kProgressPoll{50};

// The date and time at the start of a row, for labels and names.
struct RowStamp {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Joins the row's first two fields as "date,time" text so that both parse in one call.
RowStamp StampOf(const EventRow &row) {
  RowStamp stamp;
  const std::string text = row[0] + "," + row[1];
  // The rows are the run's own and always dated; an unread field would show as all ones.
  (void)ParseDateTimeText(text.c_str(), &stamp.year, &stamp.month, &stamp.day, &stamp.hour, &stamp.minute,
                          &stamp.second);
  return stamp;
}
std::string LabelOf(const RowStamp &s) {
  return FormatDateTimeText(20, s.year, s.month, s.day, s.hour, s.minute, s.second, ' ');
}

// Compares field values pairwise at the indices of a, reading b at those same indices.
bool SameHeader(const FileHeader &a, const FileHeader &b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].value != b[i].value) {
      return false;
    }
  }
  return true;
}

} // namespace

// True only when row index is committed and the feed is still wanted; a feed closed or failed
// before that row ends the chunk short.
bool RowFeed::WaitFor(std::uint64_t index) {
  const auto guard = ChannelEnds::WaitFor([&] { return index < mCommitted; });
  return !mAbandoned && index < mCommitted;
}

// rows is the running total committed, not an increment; each waiting task rechecks its index
// against it.
void RowFeed::Commit(std::uint64_t rows) {
  Update([&] { mCommitted = rows; });
}

ChunkWriter::ChunkWriter(std::size_t threads, const ThreadStarter &start, std::string rowsPath,
                         WorkbookNaming naming)
    : mRowsPath(std::move(rowsPath)), mNaming(std::move(naming)) {
  mPool.emplace(threads, start);
}

// Abandoning first wakes the tasks that wait for rows, so they stop before the pool goes; then
// staged files never collected are removed.
ChunkWriter::~ChunkWriter() {
  mFeed.Abandon();
  mPool.reset();
  for (const auto &chunk : mChunks) {
    if (chunk && chunk->staged) {
      std::remove(chunk->job.workbookPath.c_str());
    }
  }
}

// Counts the stored chunks from number upward; an early chunk that got no placeholder is never
// stored and so never counts.
std::size_t ChunkWriter::InFlight(std::uint32_t number) const {
  std::size_t inFlight = 0;
  for (; number < mChunks.size(); ++number) {
    inFlight += mChunks[number] ? 1 : 0;
  }
  return inFlight;
}

const std::string &ChunkWriter::Label(std::uint32_t number) const {
  return mChunks.at(number)->job.label;
}

void ChunkWriter::Start(std::uint32_t number, std::uint64_t start, const LogEvent *nameEvent,
                        const FileHeader &header, bool early) {
  if (mChunks.size() <= number) {
    mChunks.resize(number + 1);
  }
  // The chunk lives on the heap, so the job pointer the task captures stays valid when mChunks
  // resizes.
  auto chunk = std::make_unique<Chunk>();
  chunk->job = PrepareJob(number, start, nameEvent);
  chunk->job.progress = &chunk->progress;
  chunk->target = chunk->job.workbookPath;
  chunk->job.header = header;
  chunk->early = early;
  // With a placeholder the task writes into it and Collect later moves it to the target; without
  // one, a normal chunk writes straight at its target, but an early chunk is dropped and
  // mChunks[number] stays empty.
  if (chunk->placeholder.Create(mNaming.folder, sk::workbook::kTemporaryPrefix) == 0) {
    chunk->job.workbookPath = chunk->placeholder.Path();
    chunk->job.staged = true;
    chunk->staged = true;
  } else if (early) {
    return;
  }
  auto task = std::make_shared<std::packaged_task<ChunkResult()>>([job = &chunk->job] { return Save(*job); });
  chunk->result = task->get_future();
  mChunks[number] = std::move(chunk);
  mPool->Submit([task] { (*task)(); });
}

ChunkResult ChunkWriter::Collect(std::uint32_t number, const FileHeader &header, ConversionView &view) {
  Chunk &chunk = *mChunks.at(number);
  std::uint32_t shownRow = 0;
  // Shows the row and label only when the row has changed since the last poll.
  while (chunk.result.wait_for(kProgressPoll) != std::future_status::ready) {
    const std::lock_guard<std::mutex> guard(chunk.progress.lock);
    if (chunk.progress.row != shownRow) {
      shownRow = chunk.progress.row;
      view.SetProgressValue(sk::logconv::Progress::Events, chunk.progress.row);
      view.SetProgressLabel(sk::logconv::Progress::Events, chunk.progress.label);
    }
  }
  ChunkResult result = chunk.result.get();
  if (!chunk.staged) {
    return result;
  }
  const std::string staging = chunk.job.workbookPath;
  // An early chunk was started under a header that may change; if the final one differs, the
  // staged file is discarded and the chunk is saved again here, straight to its target with the
  // final header.
  if (result.failure.empty() && chunk.early && !SameHeader(chunk.job.header, header)) {
    std::remove(staging.c_str());
    chunk.placeholder.Release();
    chunk.job.workbookPath = chunk.target;
    chunk.job.header = header;
    chunk.job.staged = false;
    chunk.staged = false;
    return Save(chunk.job);
  }
  if (result.failure.empty()) {
    // Through the held file: in place it is no temporary any more and loses that mark.
    int renamed = 0;
    if (result.saved.IsOpen()) {
      renamed = result.saved.RenameTo(chunk.target);
    } else if (std::rename(staging.c_str(), chunk.target.c_str()) != 0) {
      renamed = -errno;
    }
    if (renamed != 0) {
      result.failure = FileErrorStatus(-renamed, chunk.target);
    }
  }
  std::remove(staging.c_str()); // still locked, so no other writer's file of that name goes
  result.saved.Release();
  chunk.placeholder.Release();
  chunk.staged = false;
  return result;
}

ChunkWriter::Job ChunkWriter::PrepareJob(std::uint32_t number, std::uint64_t start,
                                         const LogEvent *nameEvent) {
  Job job;
  job.rowsPath = mRowsPath;
  job.start = start;
  // For example, chunk 2 covers the rows from 2 * kRowsPerWorkbook onward in commit order.
  job.firstRow = static_cast<std::uint64_t>(number) * kRowsPerWorkbook;
  job.feed = &mFeed;

  RowStamp name;
  if (nameEvent != nullptr) {
    name = {nameEvent->date.year, nameEvent->date.month,  nameEvent->date.day,
            nameEvent->time.hour, nameEvent->time.minute, nameEvent->time.second};
  } else {
    // Without a naming event, the chunk's first CSV row dates the name; if that row cannot be
    // read, the stamp stays all zero.
    std::ifstream rows(job.rowsPath, std::ios::binary);
    rows.seekg(static_cast<std::streamoff>(job.start));
    EventRow row;
    if (ReadCsvRow(rows, row)) {
      name = StampOf(row);
    }
  }
  const std::string path = BuildOutputFileName(kNameLength, mNaming.folder + "/", &mNaming.serialNumber,
                                               mNaming.base.c_str(), nullptr, nullptr, name.year, name.month,
                                               name.day, name.hour, name.minute, name.second);
  job.workbookPath = path + ".xlsx";
  // target keeps the .xlsx name even after workbookPath is swapped for the placeholder.
  job.target = job.workbookPath;
  job.label =
      path.substr(path.rfind('/') + 1) + "." + (mNaming.extension.empty() ? "xls/xlsx" : mNaming.extension);
  return job;
}

ChunkResult ChunkWriter::Save(const Job &job) {
  ChunkResult result;
  errno = 0;
  std::ifstream rows(job.rowsPath, std::ios::binary);
  rows.seekg(static_cast<std::streamoff>(job.start));
  sk::workbook::WorkbookError error;
  auto sheet = EventSheet::Create(job.workbookPath, error);
  if (!sheet) {
    result.failure = WorkbookErrorStatus(error, job.target);
    return result;
  }
  if (!rows) {
    result.failure = FileErrorStatus(errno != 0 ? errno : EIO, job.rowsPath);
    return result;
  }
  sheet->WriteFileHeader(job.header);
  sheet->WriteTableHead();
  EventRow row;
  // Each row waits for its commit; the loop ends after kRowsPerWorkbook rows, or when the feed is
  // closed, failed or abandoned.
  for (std::uint32_t done = 0; done < kRowsPerWorkbook && job.feed->WaitFor(job.firstRow + done); ++done) {
    if (!ReadCsvRow(rows, row)) {
      result.failure = FileErrorStatus(errno != 0 ? errno : EIO, job.rowsPath);
      return result;
    }
    if (!sheet->AppendRow(row)) {
      const auto refused = sheet->Error();
      result.failure = refused ? WorkbookErrorStatus(*refused, job.target) : kInternalError;
      return result;
    }
    // The row is published only when kFirstEventRow + done is a multiple of 1000, together with
    // its date label, under the progress lock.
    if (const std::uint32_t sheetRow = kFirstEventRow + done; sheetRow % kProgressStep == 0) {
      const std::string label = LabelOf(StampOf(row));
      const std::lock_guard<std::mutex> guard(job.progress->lock);
      job.progress->row = sheetRow;
      job.progress->label = label;
    }
  }
  // Rows can stop early for two reasons; this check tells an abandoned run from a closed feed, and
  // only an abandoned run is canceled.
  if (job.feed->Abandoned()) {
    result.abandoned = true;
    result.failure = kCanceled;
    return result;
  }
  result.lastLabel = LabelOf(StampOf(row));
  // A staged save keeps the file open in result.saved, so Collect can rename it through that
  // handle.
  if (const auto saved = sheet->Save(job.staged ? &result.saved : nullptr)) {
    result.failure = WorkbookErrorStatus(*saved, job.target);
    return result;
  }
  result.rows = sheet->RowCount();
  return result;
}

} // namespace sk::logconv
