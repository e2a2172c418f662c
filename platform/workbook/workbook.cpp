/*
 * Streams one worksheet's cells as XML into a deflated zip member, and builds the rest of the
 * package with libxlsxwriter at Close. Create makes the temporary file beside the target and opens
 * the streamed sheet member. Each write call goes through OpenCell, which enforces ascending order
 * and tracks the used range, then appends to mRows, which StreamRows deflates once it reaches
 * kRowsChunk bytes. Close has MakePackage write a cell-less library workbook and splits its sheet
 * around the empty sheetData into settings and tail, which frame the streamed rows; the library's
 * other members are copied, and the temporary is renamed over the target. The first failure is
 * kept in mFirstError and returned by Close.
 */
#include "platform/workbook/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/utf8.h"

namespace sk::workbook {
namespace {

// SetColumnWidth and ColumnWidths::Apply both clamp widths to this.
constexpr double kMaxColumnWidth = 255.0;
// OpenCell and AutoFilter refuse rows and columns beyond these.
constexpr std::uint32_t kMaxRow = 1048576;
constexpr std::uint16_t kMaxColumn = 16384;
// StreamRows hands mRows to the zip only once it holds at least this many bytes.
constexpr std::size_t kRowsChunk = 8 * 1024; // rows deflated at a time
// The member the rows are streamed into; at Close the library's own copy of it is replaced, and
// its other members are copied.
constexpr const char *kSheetMember = "xl/worksheets/sheet1.xml";

// "A1" for row 1, column 1.
void AppendCellName(std::string &out, std::uint32_t row, std::uint16_t column) {
  char letters[4];
  std::size_t count = 0;
  // Bijective base 26, built from the last letter backwards: column 28 gives (28-1)%26=1 'B', then
  // (27/26=1) gives 'A', read back as "AB". Four slots are more than column 16384 needs.
  for (unsigned number = column; number > 0; number = (number - 1) / 26) {
    letters[count++] = static_cast<char>('A' + (number - 1) % 26);
  }
  while (count > 0) {
    out += letters[--count];
  }
  // Twelve characters hold any 32-bit value, which has at most ten digits.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  out.append(digits, end);
}

// A number as the library writes it: 16 significant digits, printf's %.16G.
void AppendNumber(std::string &out, double value) {
  char text[32];
  // General format with precision 16 follows %.16G apart from the exponent letter, which the loop
  // uppercases: 1e20 is written as "1E+20".
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16).ptr;
  for (char *at = text; at != end; ++at) {
    out += *at == 'e' ? 'E' : *at;
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Spreadsheet programs read "_x" four hex digits "_" in a cell as the character of that number. The
// closing "_" may be the start of an escape written next, so the "_x" and four digits alone decide.
bool StartsEscapeLookAlike(std::string_view text, std::size_t at) {
  // at is always below text.size() when called, so the subtraction cannot wrap.
  return text.size() - at >= 6 && text[at] == '_' && text[at + 1] == 'x' && IsHexDigit(text[at + 2]) &&
         IsHexDigit(text[at + 3]) && IsHexDigit(text[at + 4]) && IsHexDigit(text[at + 5]);
}

void AppendEscape(std::string &out, char32_t character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Four hex digits, top nibble first: "_" (0x5F) becomes _x005F_. Every character that reaches
  // here is below 0x10000.
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(character >> shift) & 0xF];
  }
  out += '_';
}

// The text cut to what a cell holds, counted as the spreadsheet counts (characters beyond the basic
// plane take two places), on a character's boundary; none when it fits.
std::optional<std::string> CutToCell(std::string_view text) {
  if (text.size() <= kMaxCellCharacters) {
    return std::nullopt; // no more characters than bytes
  }
  // room leaves space for kCutMark. keep tracks the end of the last whole character that still
  // fits in room, while total counts them all, so one pass decides both whether to cut and where.
  const std::size_t room = kMaxCellCharacters - kCutMark.size();
  std::size_t keep = 0, total = 0;
  char32_t character = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sk::text::CharacterAt(text, at, character);
    total += character >= 0x10000 ? 2 : 1;
    if (total <= room) {
      keep = at + length;
    }
    at += length;
  }
  // More bytes than kMaxCellCharacters can still fit: 20000 two-byte characters are 40000 bytes
  // but count 20000.
  if (total <= kMaxCellCharacters) {
    return std::nullopt;
  }
  std::string cut(text.substr(0, keep));
  cut += kCutMark;
  return cut;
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
  // None and any value outside the enum map to no border.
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
    // A file failure with errno 0 still reports EIO, so the caller can tell it from a refusal,
    // which reports 0.
    return lastErrno != 0 ? lastErrno : EIO;
  default:
    return 0;
  }
}

} // namespace

void AppendCellText(std::string &out, std::string_view text) {
  char32_t character = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sk::text::CharacterAt(text, at, character);
    if (character == '&') {
      out += "&amp;";
    } else if (character == '<') {
      out += "&lt;";
    } else if (character == '>') {
      out += "&gt;";
    } else if ((character < 0x20 && character != '\t' && character != '\n') || character == 0xFFFE ||
               character == 0xFFFF || (character == '_' && StartsEscapeLookAlike(text, at))) {
      AppendEscape(out, character);
    } else if (length > 1 || character < 0x80) {
      out.append(text.substr(at, length));
    } else {
      sk::text::AppendUtf8(out, character);
    }
    at += length;
  }
}

void RemoveLeftoverTemporaries(const std::string &folder) {
  sk::files::RemoveOwnLeftovers(folder, kTemporaryPrefix);
}

std::unique_ptr<Workbook> Workbook::Create(const std::string &targetPath, WorkbookError &error) {
  std::unique_ptr<Workbook> book(new Workbook());
  book->mTargetPath = targetPath;
  const std::string folder = sk::files::FolderOf(targetPath);
  // The leftovers of killed writers in the target's folder are removed before this workbook adds
  // its own temporary there.
  RemoveLeftoverTemporaries(folder);
  // A failure comes back as a negative error number, so it is negated for WorkbookError.
  if (const int made = book->mTemp.Create(folder, kTemporaryPrefix); made != 0) {
    error = {"cannot create a file beside " + targetPath, -made};
    return nullptr;
  }
  book->mZip = std::make_unique<ZipOutput>(book->mTemp.Fd());
  if (const int failed = book->mZip->BeginStreamed(kSheetMember); failed != 0) {
    // Here kRefused is reported as ENOMEM, whereas StreamRows and Close report it as 0.
    error = {"cannot write beside " + targetPath, failed == ZipOutput::kRefused ? ENOMEM : failed};
    return nullptr; // the destructor removes the temporary file
  }
  // The buffer is reserved for one chunk plus the cell that crosses it before it takes the opening
  // tag.
  book->mRows.reserve(kRowsChunk + 1024);
  book->mRows = "<sheetData>";
  return book;
}

Workbook::~Workbook() {
  mTemp.Remove();
}

bool Workbook::Check(int lxwError, const char *what) {
  if (lxwError == LXW_NO_ERROR) {
    return true;
  }
  // Only the first failure is kept, and later ones still return false. errno is read here, right
  // after the failing call.
  if (!mFirstError) {
    const int systemError = SystemErrorOf(lxwError, errno);
    mFirstError =
        WorkbookError{std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(lxwError)), systemError};
  }
  return false;
}

Workbook::FormatId Workbook::AddFormat(const CellFormat &format) {
  // The default look is always id 0 and is never stored twice.
  if (format == CellFormat{}) {
    return 0;
  }
  if (const auto found = mFormatIds.find(format); found != mFormatIds.end()) {
    return found->second;
  }
  // The id is the format's index in mFormats, and MakePackage adds the formats to the library in
  // that order so that the ids match the library's style indexes.
  const FormatId id = static_cast<FormatId>(mFormats.size());
  mFormats.push_back(format);
  mFormatIds.emplace(format, id);
  return id;
}

bool Workbook::OpenCell(std::uint32_t row, std::uint16_t column, FormatId format) {
  // Refuses row or column 0, anything beyond the sheet, a row before the current one, a column not
  // right of the last in the same row, and unknown format ids. After (3,5), the cells (3,5) and
  // (2,9) are refused, while (3,6) and (4,1) open.
  if (mClosed || row == 0 || column == 0 || row > kMaxRow || column > kMaxColumn || row < mRow ||
      (row == mRow && column <= mColumn) || format < 0 ||
      static_cast<std::size_t>(format) >= mFormats.size()) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "cell");
  }
  char digits[12];
  // A new row closes the previous row element (there is none before the first). The last row stays
  // open until MakePackage's tail closes it.
  if (row != mRow) {
    if (mRow != 0) {
      mRows += "</row>";
    }
    mRows += "<row r=\"";
    mRows.append(digits, std::to_chars(digits, digits + sizeof digits, row).ptr);
    mRows += "\">";
    mRow = row;
    if (mFirstRow == 0) {
      mFirstRow = row;
    }
    mLastRow = row;
  }
  mColumn = column;
  // The used range spans all rows: its columns run from the smallest seen to the largest.
  mFirstColumn = mFirstColumn == 0 ? column : std::min(mFirstColumn, column);
  mLastColumn = std::max(mLastColumn, column);
  // The element is left open after its attributes; the caller adds the type and value, or "/>".
  mRows += "<c r=\"";
  AppendCellName(mRows, row, column);
  mRows += '"';
  if (format != 0) {
    mRows += " s=\"";
    mRows.append(digits, std::to_chars(digits, digits + sizeof digits, format).ptr);
    mRows += '"';
  }
  return true;
}

bool Workbook::StreamRows() {
  // Below kRowsChunk bytes the rows wait in memory. At or above it the whole buffer is deflated
  // and cleared, even when Stream fails, so memory stays bounded.
  if (mRows.size() < kRowsChunk) {
    return true;
  }
  const int failed = mZip->Stream(mRows);
  mRows.clear();
  if (failed != 0) {
    if (!mFirstError) {
      mFirstError = WorkbookError{"cannot write " + mTargetPath, failed == ZipOutput::kRefused ? 0 : failed};
    }
    return false;
  }
  return true;
}

bool Workbook::WriteText(std::uint32_t row, std::uint16_t column, std::string_view text, FormatId format) {
  if (text.empty()) {
    // The library writes an empty text as a blank.
    return row == 0 || column == 0 ? OpenCell(row, column, format) : WriteBlank(row, column, format);
  }
  // text then views the local cut, which lives until the function returns.
  const std::optional<std::string> cut = CutToCell(text);
  if (cut) {
    text = *cut;
  }
  if (!OpenCell(row, column, format)) {
    return false;
  }
  // Whitespace at either end needs xml:space="preserve", or XML readers may drop it.
  mRows += IsSpace(text.front()) || IsSpace(text.back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                         : " t=\"inlineStr\"><is><t>";
  AppendCellText(mRows, text);
  mRows += "</t></is></c>";
  return StreamRows();
}

bool Workbook::WriteNumber(std::uint32_t row, std::uint16_t column, double value, FormatId format) {
  if (!OpenCell(row, column, format)) {
    return false;
  }
  // No t attribute: the cell holds a number.
  mRows += "><v>";
  AppendNumber(mRows, value);
  mRows += "</v></c>";
  return StreamRows();
}

bool Workbook::WriteBlank(std::uint32_t row, std::uint16_t column, FormatId format) {
  if (format == 0 && row != 0 && column != 0) {
    return true; // a blank without a look is no cell
  }
  if (!OpenCell(row, column, format)) {
    return false;
  }
  mRows += "/>";
  return StreamRows();
}

void Workbook::SetColumnWidth(std::uint16_t column, double width) {
  if (column == 0 || column > kMaxColumn) {
    return;
  }
  // A column out of range is ignored without recording a failure. A later width for the same
  // column replaces the earlier one.
  mWidths[column] = std::clamp(width, 0.0, kMaxColumnWidth);
}

bool Workbook::AutoFilter(std::uint32_t firstRow, std::uint16_t firstColumn, std::uint32_t lastRow,
                          std::uint16_t lastColumn) {
  if (firstRow == 0 || firstColumn == 0 || lastRow < firstRow || lastColumn < firstColumn ||
      lastRow > kMaxRow || lastColumn > kMaxColumn) {
    return Check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "filter");
  }
  // Only the last filter set is kept.
  mFilter = Filter{firstRow, lastRow, firstColumn, lastColumn};
  return true;
}

void Workbook::FreezePanes(std::uint32_t row, std::uint16_t column) {
  // Rows and columns count from 1 here and from 0 in the library: FreezePanes(2, 1) keeps row 1 in
  // view and freezes no column.
  if (row == 0 || column == 0) {
    return;
  }
  mFrozen.emplace(row, column);
}

std::optional<WorkbookError> Workbook::MakePackage(std::string &package, std::string &settings,
                                                   std::string &tail) {
  // The library writes a whole workbook without cells into a scratch file beside the target;
  // RemovedAtEnd removes it on every return.
  sk::files::LockedTemporary scratch;
  if (const int made = scratch.Create(sk::files::FolderOf(mTargetPath), kTemporaryPrefix); made != 0) {
    return WorkbookError{"cannot create a file beside " + mTargetPath, -made};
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
  // Ids start at 1 because format 0 is the library's default. Each added format must get xf index
  // id, or the s attributes already streamed would name the wrong styles. A mismatch is reported
  // only after workbook_close, so the book is still freed.
  for (std::size_t id = 1; id < mFormats.size() && placed; ++id) {
    const CellFormat &format = mFormats[id];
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
      // A fill is a solid pattern whose foreground colour is the fill colour.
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
  if (mFilter) {
    // Positions are converted from this layer's 1-based counting to the library's 0-based.
    worksheet_autofilter(sheet, mFilter->firstRow - 1, static_cast<lxw_col_t>(mFilter->firstColumn - 1),
                         mFilter->lastRow - 1, static_cast<lxw_col_t>(mFilter->lastColumn - 1));
  }
  if (mFrozen) {
    worksheet_freeze_panes(sheet, mFrozen->first - 1, static_cast<lxw_col_t>(mFrozen->second - 1));
  }
  for (const auto &[column, width] : mWidths) {
    const auto col = static_cast<lxw_col_t>(column - 1);
    worksheet_set_column(sheet, col, col, width, nullptr);
  }
  // errno is cleared so that SystemErrorOf sees only what the close set.
  errno = 0;
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    const int systemError = SystemErrorOf(closed, errno);
    return WorkbookError{std::string("cannot write ") + mTargetPath + ": " + lxw_strerror(closed),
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
  // Either empty form of sheetData is accepted; the first one found wins.
  for (const std::string_view empty :
       {std::string_view("<sheetData/>"), std::string_view("<sheetData></sheetData>")}) {
    if (data == std::string::npos && sheetXml && (data = sheetXml->find(empty)) != std::string::npos) {
      dataEnd = data + empty.size();
    }
  }
  const std::size_t dimension = sheetXml ? sheetXml->find("<dimension ") : std::string::npos;
  const std::size_t dimensionEnd = sheetXml ? sheetXml->find("/>", dimension) : std::string::npos;
  // The dimension element must lie before the rows, or the two slices taken below would overlap.
  if (data == std::string::npos || dimension == std::string::npos || dimensionEnd == std::string::npos ||
      dimensionEnd > data) {
    return WorkbookError{"the workbook library wrote an unexpected sheet", 0};
  }
  // The used range, as the library states it for the cells it writes itself.
  std::string range = "A1";
  if (mFirstRow != 0) {
    range.clear();
    AppendCellName(range, mFirstRow, mFirstColumn);
    if (mLastRow != mFirstRow || mLastColumn != mFirstColumn) {
      range += ':';
      AppendCellName(range, mLastRow, mLastColumn);
    }
  }
  // settings is the sheet up to the rows, with the library's dimension replaced by the real range;
  // dimensionEnd + 2 skips its "/>".
  settings = sheetXml->substr(0, dimension) + "<dimension ref=\"" + range + "\"/>" +
             sheetXml->substr(dimensionEnd + 2, data - dimensionEnd - 2);
  // The last row that OpenCell opened is still open, so when any cell was written the tail closes
  // it.
  tail = (mRow != 0 ? "</row></sheetData>" : "</sheetData>") + sheetXml->substr(dataEnd);
  return std::nullopt;
}

std::optional<WorkbookError> Workbook::Close(sk::files::LockedTemporary *keep) {
  // A second Close fails without touching any file.
  if (mClosed) {
    return WorkbookError{"workbook already closed", 0};
  }
  mClosed = true;
  // A failure while writing is returned here. The target is not touched, and the destructor
  // removes the temporary.
  if (mFirstError) {
    return mFirstError;
  }
  std::string package, settings, tail;
  if (auto failed = MakePackage(package, settings, tail)) {
    return failed;
  }
  // Each step runs only if the one before succeeded: the buffered rows, then the member ended with
  // settings before the rows and tail after them, then the library's other members, then the
  // archive's end.
  int written = mZip->Stream(mRows);
  mRows.clear();
  if (written == 0) {
    written = mZip->EndStreamed(settings, tail);
  }
  if (written == 0) {
    written = mZip->CopyMembers(package, kSheetMember);
  }
  if (written == 0) {
    written = mZip->Finish();
  }
  if (written != 0) {
    return WorkbookError{"cannot write " + mTargetPath, written == ZipOutput::kRefused ? 0 : written};
  }
  // The temporary gets a plain file's mode before it becomes the target.
  fchmod(mTemp.Fd(), sk::files::PlainFileMode());
  if (const int renamed = mTemp.RenameTo(mTargetPath); renamed != 0) {
    return WorkbookError{"cannot rename to " + mTargetPath, -renamed};
  }
  // With keep, the locked file, now at the target path, moves to the caller.
  if (keep != nullptr) {
    *keep = std::move(mTemp);
  }
  mTemp.Release();
  return std::nullopt;
}

void ColumnWidths::Note(std::uint16_t column, std::string_view text, bool bold, double extra) {
  // Characters of the default font are about one unit wide, bold ones a tenth wider; auto-fit
  // leaves a little room on both sides.
  const double characters = static_cast<double>(sk::text::CharacterCount(text)) * (bold ? 1.1 : 1.0);
  // Worked example, "Voltage" in bold with extra 2: 7 × 1.1 = 7.7, plus 2 plus 1 is 10.7, rounded
  // up to 11. The column keeps the widest width noted.
  const double width = std::ceil(characters + extra + 1.0);
  double &current = mWidths[column];
  current = std::max(current, width);
}

double ColumnWidths::Width(std::uint16_t column) const {
  const auto found = mWidths.find(column);
  // A column that was never noted reads 0.
  return found == mWidths.end() ? 0.0 : found->second;
}

void ColumnWidths::Apply(Workbook &book, std::uint16_t first, std::uint16_t last) const {
  for (const auto &[column, width] : mWidths) {
    // Columns outside [first, last] are skipped. Widths above 255 are capped here, and
    // SetColumnWidth clamps them again.
    if (column >= first && column <= last) {
      book.SetColumnWidth(column, std::min(width, kMaxColumnWidth));
    }
  }
}

} // namespace sk::workbook
