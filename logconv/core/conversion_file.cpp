/*
 * Writes the run's CSV rows to a temporary file and records the byte offset where each workbook's
 * chunk of kRowsPerWorkbook rows begins. The row and byte counts grow only after a whole write
 * succeeds, and Commit flushes before it marks rows as committed.
 */
#include "logconv/core/conversion_file.h"

#include <cerrno>

#include "logconv/core/csv_rows.h"

namespace sk::logconv {

bool ConversionFile::Open() {
  if (mFile.Create("sk-conversion-") != 0) {
    return false;
  }
  mOut.open(mFile.Path(), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  return static_cast<bool>(mOut);
}

int ConversionFile::Failure() const {
  // A stream failure need not set errno, so EIO keeps the result nonzero.
  return errno != 0 ? errno : EIO;
}

int ConversionFile::Append(const EventRow &row) {
  mRowText.clear();
  AppendCsvRow(mRowText, row);
  // This is recorded before the write, at mBytes, where the row starts: rows 0, kRowsPerWorkbook,
  // 2×kRowsPerWorkbook and so on each open a chunk.
  if (mRows % kRowsPerWorkbook == 0) {
    mChunkStarts.push_back(mBytes);
  }
  mOut.write(mRowText.data(), static_cast<std::streamsize>(mRowText.size()));
  if (!mOut) {
    return Failure();
  }
  ++mRows;
  mBytes += mRowText.size();
  return 0;
}

int ConversionFile::Append(const std::string &text, const std::vector<std::uint32_t> &ends) {
  for (std::size_t row = 0; row < ends.size(); ++row) {
    // A row starts where the previous one ends in `text`. With ends {10,25} and mRows one short of
    // a boundary, the second row opens a chunk at mBytes+10.
    if ((mRows + row) % kRowsPerWorkbook == 0) {
      mChunkStarts.push_back(mBytes + (row == 0 ? 0 : ends[row - 1]));
    }
  }
  mOut.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!mOut) {
    return Failure();
  }
  mRows += static_cast<std::uint32_t>(ends.size());
  mBytes += text.size();
  return 0;
}

int ConversionFile::Flush() {
  mOut.flush();
  return mOut ? 0 : Failure();
}

int ConversionFile::Commit() {
  if (const int failed = Flush(); failed != 0) {
    return failed;
  }
  // The flush comes first, so the committed count never covers rows still in the stream's buffer.
  mCommittedRows = mRows;
  return 0;
}

} // namespace sk::logconv
