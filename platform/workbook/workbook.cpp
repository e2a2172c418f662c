#include "platform/workbook/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace sk::workbook {
namespace {

constexpr double kMaxColumnWidth = 255.0;

void AppendLatin1AsUtf8(std::string &out, std::string_view latin1) {
  out.clear();
  out.reserve(latin1.size() + 8);
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
}

std::uint8_t LxwBorder(Border border) {
  switch (border) {
  case Border::Thin:
    return LXW_BORDER_THIN;
  case Border::Thick:
    return LXW_BORDER_THICK;
  case Border::None:
    break;
  }
  return LXW_BORDER_NONE;
}

// The system's error number behind a library failure: files and memory; 0 for what the library refuses.
int SystemErrorOf(int lxwError, int lastErrno) {
  switch (lxwError) {
  case LXW_ERROR_MEMORY_MALLOC_FAILED:
    return ENOMEM;
  case LXW_ERROR_CREATING_XLSX_FILE:
  case LXW_ERROR_CREATING_TMPFILE:
  case LXW_ERROR_READING_TMPFILE:
  case LXW_ERROR_ZIP_FILE_OPERATION:
  case LXW_ERROR_ZIP_BAD_ZIP_FILE:
  case LXW_ERROR_ZIP_INTERNAL_ERROR:
  case LXW_ERROR_ZIP_FILE_ADD:
  case LXW_ERROR_ZIP_CLOSE:
    return lastErrno != 0 ? lastErrno : EIO;
  default:
    return 0;
  }
}

} // namespace

void RemoveLeftoverTemporaries(const std::string &folder) {
  sk::files::RemoveOwnLeftovers(folder, kTemporaryPrefix);
}

std::unique_ptr<Workbook> Workbook::Create(const std::string &targetPath, WorkbookError &error) {
  std::unique_ptr<Workbook> book(new Workbook());
  book->targetPath_ = targetPath;
  const std::string folder = sk::files::FolderOf(targetPath);
  RemoveLeftoverTemporaries(folder);
  if (const int made = book->temp_.Create(folder, kTemporaryPrefix); made != 0) {
    error = {"cannot create a file beside " + targetPath, -made};
    return nullptr;
  }

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // The library writes the file by its name, truncating this same file: the lock stays on it.
  book->book_ = workbook_new_opt(book->temp_.Path().c_str(), &options);
  if (book->book_ != nullptr) {
    book->sheet_ = workbook_add_worksheet(book->book_, nullptr);
  }
  if (book->sheet_ == nullptr) {
    error = {"cannot create the workbook", ENOMEM};
    return nullptr; // the destructor removes the temporary file
  }
  return book;
}

Workbook::~Workbook() {
  if (book_ != nullptr) {
    lxw_workbook_free(book_);
  }
  temp_.Remove();
}

bool Workbook::Check(int lxwError, const char *what) {
  if (lxwError == LXW_NO_ERROR) {
    return true;
  }
  if (!firstError_) {
    const int systemError = SystemErrorOf(lxwError, errno);
    firstError_ =
        WorkbookError{std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(lxwError)), systemError};
  }
  return false;
}

Workbook::FormatId Workbook::AddFormat(const CellFormat &format) {
  if (format == CellFormat{}) {
    return 0;
  }
  if (const auto found = formatIds_.find(format); found != formatIds_.end()) {
    return found->second;
  }
  lxw_format *made = workbook_add_format(book_);
  if (made == nullptr) {
    Check(LXW_ERROR_MEMORY_MALLOC_FAILED, "format");
    return 0;
  }
  if (format.bold) {
    format_set_bold(made);
  }
  if (format.fontColor) {
    format_set_font_color(made, *format.fontColor);
  }
  if (format.fillColor) {
    format_set_pattern(made, LXW_PATTERN_SOLID);
    format_set_fg_color(made, *format.fillColor);
  }
  format_set_top(made, LxwBorder(format.top));
  format_set_bottom(made, LxwBorder(format.bottom));
  format_set_left(made, LxwBorder(format.left));
  format_set_right(made, LxwBorder(format.right));
  if (!format.numberFormat.empty()) {
    format_set_num_format(made, format.numberFormat.c_str());
  }
  const FormatId id = static_cast<FormatId>(formats_.size());
  formats_.push_back(made);
  formatIds_.emplace(format, id);
  return id;
}

bool Workbook::WriteText(std::uint32_t row, std::uint16_t column, std::string_view latin1, FormatId format) {
  if (row == 0 || column == 0) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "cell");
  }
  std::string cut;
  if (latin1.size() > kMaxCellCharacters) {
    cut.assign(latin1.substr(0, kMaxCellCharacters - kCutMark.size()));
    cut += kCutMark;
    latin1 = cut;
  }
  AppendLatin1AsUtf8(utf8_, latin1);
  return Check(worksheet_write_string(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), utf8_.c_str(),
                                      formats_.at(static_cast<std::size_t>(format))),
               "cell");
}

bool Workbook::WriteNumber(std::uint32_t row, std::uint16_t column, double value, FormatId format) {
  if (row == 0 || column == 0) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "cell");
  }
  return Check(worksheet_write_number(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), value,
                                      formats_.at(static_cast<std::size_t>(format))),
               "cell");
}

bool Workbook::WriteBlank(std::uint32_t row, std::uint16_t column, FormatId format) {
  if (row == 0 || column == 0) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "cell");
  }
  return Check(worksheet_write_blank(sheet_, row - 1, static_cast<lxw_col_t>(column - 1),
                                     formats_.at(static_cast<std::size_t>(format))),
               "cell");
}

void Workbook::SetColumnWidth(std::uint16_t column, double width) {
  if (column == 0) {
    return;
  }
  const auto col = static_cast<lxw_col_t>(column - 1);
  Check(worksheet_set_column(sheet_, col, col, std::clamp(width, 0.0, kMaxColumnWidth), nullptr), "column");
}

bool Workbook::AutoFilter(std::uint32_t firstRow, std::uint16_t firstColumn, std::uint32_t lastRow,
                          std::uint16_t lastColumn) {
  if (firstRow == 0 || firstColumn == 0 || lastRow < firstRow || lastColumn < firstColumn) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "filter");
  }
  return Check(worksheet_autofilter(sheet_, firstRow - 1, static_cast<lxw_col_t>(firstColumn - 1),
                                    lastRow - 1, static_cast<lxw_col_t>(lastColumn - 1)),
               "filter");
}

void Workbook::FreezePanes(std::uint32_t row, std::uint16_t column) {
  if (row == 0 || column == 0) {
    return;
  }
  worksheet_freeze_panes(sheet_, row - 1, static_cast<lxw_col_t>(column - 1));
}

std::optional<WorkbookError> Workbook::Close(sk::files::LockedTemporary *keep) {
  if (book_ == nullptr) {
    return WorkbookError{"workbook already closed", 0};
  }
  errno = 0;
  const lxw_error closed = workbook_close(book_); // frees the workbook whatever the result
  const int closeErrno = errno;
  book_ = nullptr;
  sheet_ = nullptr;
  if (firstError_) {
    return firstError_;
  }
  if (closed != LXW_NO_ERROR) {
    const int systemError = SystemErrorOf(closed, closeErrno);
    return WorkbookError{std::string("cannot write ") + targetPath_ + ": " + lxw_strerror(closed),
                         systemError != 0 ? systemError : EIO};
  }
  fchmod(temp_.Fd(), sk::files::PlainFileMode());
  if (const int renamed = temp_.RenameTo(targetPath_); renamed != 0) {
    return WorkbookError{"cannot rename to " + targetPath_, -renamed};
  }
  if (keep != nullptr) {
    *keep = std::move(temp_);
  }
  temp_.Release();
  return std::nullopt;
}

void ColumnWidths::Note(std::uint16_t column, std::string_view latin1, bool bold, double extra) {
  // Characters of the default font are about one unit wide, bold ones a tenth wider; auto-fit
  // leaves a little room on both sides.
  const double text = static_cast<double>(latin1.size()) * (bold ? 1.1 : 1.0);
  const double width = std::ceil(text + extra + 1.0);
  double &current = widths_[column];
  current = std::max(current, width);
}

double ColumnWidths::Width(std::uint16_t column) const {
  const auto found = widths_.find(column);
  return found == widths_.end() ? 0.0 : found->second;
}

void ColumnWidths::Apply(Workbook &book, std::uint16_t first, std::uint16_t last) const {
  for (const auto &[column, width] : widths_) {
    if (column >= first && column <= last) {
      book.SetColumnWidth(column, std::min(width, kMaxColumnWidth));
    }
  }
}

} // namespace sk::workbook
