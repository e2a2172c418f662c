#include "logconv/core/conversion_file.h"

#include <cerrno>

#include "logconv/core/csv_rows.h"

namespace sk::logconv {

bool ConversionFile::Open() {
  if (file_.Create("sk-conversion-") != 0) {
    return false;
  }
  out_.open(file_.Path(), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  return static_cast<bool>(out_);
}

int ConversionFile::Failure() const {
  return errno != 0 ? errno : EIO;
}

int ConversionFile::Append(const EventRow &row) {
  rowText_.clear();
  AppendCsvRow(rowText_, row);
  if (rows_ % kRowsPerWorkbook == 0) {
    chunkStarts_.push_back(bytes_);
  }
  out_.write(rowText_.data(), static_cast<std::streamsize>(rowText_.size()));
  if (!out_) {
    return Failure();
  }
  ++rows_;
  bytes_ += rowText_.size();
  return 0;
}

int ConversionFile::Append(const std::string &text, const std::vector<std::uint32_t> &ends) {
  for (std::size_t row = 0; row < ends.size(); ++row) {
    if ((rows_ + row) % kRowsPerWorkbook == 0) {
      chunkStarts_.push_back(bytes_ + (row == 0 ? 0 : ends[row - 1]));
    }
  }
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out_) {
    return Failure();
  }
  rows_ += static_cast<std::uint32_t>(ends.size());
  bytes_ += text.size();
  return 0;
}

int ConversionFile::Flush() {
  out_.flush();
  return out_ ? 0 : Failure();
}

int ConversionFile::Commit() {
  if (const int failed = Flush(); failed != 0) {
    return failed;
  }
  committedRows_ = rows_;
  return 0;
}

} // namespace sk::logconv
