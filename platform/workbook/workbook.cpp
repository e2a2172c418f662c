#include "platform/workbook/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace sk::workbook {
namespace {

constexpr double kMaxColumnWidth = 255.0;
constexpr std::uint32_t kMaxRow = 1048576;
constexpr std::uint16_t kMaxColumn = 16384;
constexpr std::size_t kRowsChunk = 8 * 1024; // rows deflated at a time
constexpr const char *kSheetMember = "xl/worksheets/sheet1.xml";

// "A1" for row 1, column 1.
void AppendCellName(std::string &out, std::uint32_t row, std::uint16_t column) {
  char letters[4];
  std::size_t count = 0;
  for (unsigned number = column; number > 0; number = (number - 1) / 26) {
    letters[count++] = static_cast<char>('A' + (number - 1) % 26);
  }
  while (count > 0) {
    out += letters[--count];
  }
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  out.append(digits, end);
}

// A number as the library writes it: 16 significant digits, printf's %.16G.
void AppendNumber(std::string &out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16).ptr;
  for (char *at = text; at != end; ++at) {
    out += *at == 'e' ? 'E' : *at;
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text of an inline string: markup escaped, control characters as _xHHHH_.
void AppendText(std::string &out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (byte < 0x20 && c != '\t' && c != '\n') {
      out += "_x00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += '_';
    } else {
      out += c;
    }
  }
}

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
  book->zip_ = std::make_unique<ZipOutput>(book->temp_.Fd());
  if (const int failed = book->zip_->BeginStreamed(kSheetMember); failed != 0) {
    error = {"cannot write beside " + targetPath, failed == ZipOutput::kRefused ? ENOMEM : failed};
    return nullptr; // the destructor removes the temporary file
  }
  book->rows_.reserve(kRowsChunk + 1024);
  book->rows_ = "<sheetData>";
  return book;
}

Workbook::~Workbook() {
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
  const FormatId id = static_cast<FormatId>(formats_.size());
  formats_.push_back(format);
  formatIds_.emplace(format, id);
  return id;
}

bool Workbook::OpenCell(std::uint32_t row, std::uint16_t column, FormatId format) {
  if (closed_ || row == 0 || column == 0 || row > kMaxRow || column > kMaxColumn || row < row_ ||
      (row == row_ && column <= column_) || format < 0 ||
      static_cast<std::size_t>(format) >= formats_.size()) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "cell");
  }
  char digits[12];
  if (row != row_) {
    if (row_ != 0) {
      rows_ += "</row>";
    }
    rows_ += "<row r=\"";
    rows_.append(digits, std::to_chars(digits, digits + sizeof digits, row).ptr);
    rows_ += "\">";
    row_ = row;
    if (firstRow_ == 0) {
      firstRow_ = row;
    }
    lastRow_ = row;
  }
  column_ = column;
  firstColumn_ = firstColumn_ == 0 ? column : std::min(firstColumn_, column);
  lastColumn_ = std::max(lastColumn_, column);
  rows_ += "<c r=\"";
  AppendCellName(rows_, row, column);
  rows_ += '"';
  if (format != 0) {
    rows_ += " s=\"";
    rows_.append(digits, std::to_chars(digits, digits + sizeof digits, format).ptr);
    rows_ += '"';
  }
  return true;
}

bool Workbook::StreamRows() {
  if (rows_.size() < kRowsChunk) {
    return true;
  }
  const int failed = zip_->Stream(rows_);
  rows_.clear();
  if (failed != 0) {
    if (!firstError_) {
      firstError_ = WorkbookError{"cannot write " + targetPath_, failed == ZipOutput::kRefused ? 0 : failed};
    }
    return false;
  }
  return true;
}

bool Workbook::WriteText(std::uint32_t row, std::uint16_t column, std::string_view latin1, FormatId format) {
  if (latin1.empty()) {
    // The library writes an empty text as a blank.
    return row == 0 || column == 0 ? OpenCell(row, column, format) : WriteBlank(row, column, format);
  }
  std::string cut;
  if (latin1.size() > kMaxCellCharacters) {
    cut.assign(latin1.substr(0, kMaxCellCharacters - kCutMark.size()));
    cut += kCutMark;
    latin1 = cut;
  }
  if (!OpenCell(row, column, format)) {
    return false;
  }
  AppendLatin1AsUtf8(utf8_, latin1);
  rows_ += IsSpace(utf8_.front()) || IsSpace(utf8_.back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                           : " t=\"inlineStr\"><is><t>";
  AppendText(rows_, utf8_);
  rows_ += "</t></is></c>";
  return StreamRows();
}

bool Workbook::WriteNumber(std::uint32_t row, std::uint16_t column, double value, FormatId format) {
  if (!OpenCell(row, column, format)) {
    return false;
  }
  rows_ += "><v>";
  AppendNumber(rows_, value);
  rows_ += "</v></c>";
  return StreamRows();
}

bool Workbook::WriteBlank(std::uint32_t row, std::uint16_t column, FormatId format) {
  if (format == 0 && row != 0 && column != 0) {
    return true; // a blank without a look is no cell
  }
  if (!OpenCell(row, column, format)) {
    return false;
  }
  rows_ += "/>";
  return StreamRows();
}

void Workbook::SetColumnWidth(std::uint16_t column, double width) {
  if (column == 0 || column > kMaxColumn) {
    return;
  }
  widths_[column] = std::clamp(width, 0.0, kMaxColumnWidth);
}

bool Workbook::AutoFilter(std::uint32_t firstRow, std::uint16_t firstColumn, std::uint32_t lastRow,
                          std::uint16_t lastColumn) {
  if (firstRow == 0 || firstColumn == 0 || lastRow < firstRow || lastColumn < firstColumn ||
      lastRow > kMaxRow || lastColumn > kMaxColumn) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "filter");
  }
  filter_ = Filter{firstRow, lastRow, firstColumn, lastColumn};
  return true;
}

void Workbook::FreezePanes(std::uint32_t row, std::uint16_t column) {
  if (row == 0 || column == 0) {
    return;
  }
  frozen_.emplace(row, column);
}

std::optional<WorkbookError> Workbook::MakePackage(std::string &package, std::string &settings,
                                                   std::string &tail) {
  sk::files::LockedTemporary scratch;
  if (const int made = scratch.Create(sk::files::FolderOf(targetPath_), kTemporaryPrefix); made != 0) {
    return WorkbookError{"cannot create a file beside " + targetPath_, -made};
  }
  struct RemovedAtEnd {
    sk::files::LockedTemporary &file;
    ~RemovedAtEnd() { file.Remove(); }
  } removed{scratch};
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook *book = workbook_new_opt(scratch.Path().c_str(), &options);
  lxw_worksheet *sheet = book != nullptr ? workbook_add_worksheet(book, nullptr) : nullptr;
  if (sheet == nullptr) {
    if (book != nullptr) {
      lxw_workbook_free(book);
    }
    return WorkbookError{"cannot create the workbook", ENOMEM};
  }
  // Each look gets its place in the styles in the order it was added: the cells name it by that.
  bool placed = true;
  for (std::size_t id = 1; id < formats_.size() && placed; ++id) {
    const CellFormat &format = formats_[id];
    lxw_format *made = workbook_add_format(book);
    if (made == nullptr) {
      placed = false;
      break;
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
    placed = lxw_format_get_xf_index(made) == static_cast<std::int32_t>(id);
  }
  if (filter_) {
    worksheet_autofilter(sheet, filter_->firstRow - 1, static_cast<lxw_col_t>(filter_->firstColumn - 1),
                         filter_->lastRow - 1, static_cast<lxw_col_t>(filter_->lastColumn - 1));
  }
  if (frozen_) {
    worksheet_freeze_panes(sheet, frozen_->first - 1, static_cast<lxw_col_t>(frozen_->second - 1));
  }
  for (const auto &[column, width] : widths_) {
    const auto col = static_cast<lxw_col_t>(column - 1);
    worksheet_set_column(sheet, col, col, width, nullptr);
  }
  errno = 0;
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    const int systemError = SystemErrorOf(closed, errno);
    return WorkbookError{std::string("cannot write ") + targetPath_ + ": " + lxw_strerror(closed),
                         systemError != 0 ? systemError : EIO};
  }
  if (!placed) {
    return WorkbookError{"the cell formats were not placed in order", 0};
  }
  struct stat info {};
  if (fstat(scratch.Fd(), &info) != 0) {
    return WorkbookError{"cannot read " + scratch.Path(), errno};
  }
  package.assign(static_cast<std::size_t>(info.st_size), '\0');
  if (pread(scratch.Fd(), package.data(), package.size(), 0) != static_cast<ssize_t>(package.size())) {
    return WorkbookError{"cannot read " + scratch.Path(), errno != 0 ? errno : EIO};
  }
  const auto sheetXml = UnzippedMember(package, kSheetMember);
  // The library's sheet without cells: its settings before the (empty) rows, the rest after them.
  std::size_t data = std::string::npos, dataEnd = std::string::npos;
  for (const std::string_view empty :
       {std::string_view("<sheetData/>"), std::string_view("<sheetData></sheetData>")}) {
    if (data == std::string::npos && sheetXml && (data = sheetXml->find(empty)) != std::string::npos) {
      dataEnd = data + empty.size();
    }
  }
  const std::size_t dimension = sheetXml ? sheetXml->find("<dimension ") : std::string::npos;
  const std::size_t dimensionEnd = sheetXml ? sheetXml->find("/>", dimension) : std::string::npos;
  if (data == std::string::npos || dimension == std::string::npos || dimensionEnd == std::string::npos ||
      dimensionEnd > data) {
    return WorkbookError{"the workbook library wrote an unexpected sheet", 0};
  }
  // The used range, as the library states it for the cells it writes itself.
  std::string range = "A1";
  if (firstRow_ != 0) {
    range.clear();
    AppendCellName(range, firstRow_, firstColumn_);
    if (lastRow_ != firstRow_ || lastColumn_ != firstColumn_) {
      range += ':';
      AppendCellName(range, lastRow_, lastColumn_);
    }
  }
  settings = sheetXml->substr(0, dimension) + "<dimension ref=\"" + range + "\"/>" +
             sheetXml->substr(dimensionEnd + 2, data - dimensionEnd - 2);
  tail = (row_ != 0 ? "</row></sheetData>" : "</sheetData>") + sheetXml->substr(dataEnd);
  return std::nullopt;
}

std::optional<WorkbookError> Workbook::Close(sk::files::LockedTemporary *keep) {
  if (closed_) {
    return WorkbookError{"workbook already closed", 0};
  }
  closed_ = true;
  if (firstError_) {
    return firstError_;
  }
  std::string package, settings, tail;
  if (auto failed = MakePackage(package, settings, tail)) {
    return failed;
  }
  int written = zip_->Stream(rows_);
  rows_.clear();
  if (written == 0) {
    written = zip_->EndStreamed(settings, tail);
  }
  if (written == 0) {
    written = zip_->CopyMembers(package, kSheetMember);
  }
  if (written == 0) {
    written = zip_->Finish();
  }
  if (written != 0) {
    return WorkbookError{"cannot write " + targetPath_, written == ZipOutput::kRefused ? 0 : written};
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
