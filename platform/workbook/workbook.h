#pragma once
// Spreadsheet output: one .xlsx workbook with one worksheet, written row by row. The rows are written
// and deflated straight into the file; libxlsxwriter makes the rest of the package (styles, workbook,
// the sheet's settings) when the workbook closes.
//
// Rows and columns are counted from 1 (row 1 is the sheet's first row, column 1 is A). Rows must be
// written in ascending order, and the cells of a row from left to right: the sheet is streamed to
// disk, so memory does not grow with its size.
// Texts are UTF-8 where they are valid UTF-8; every other byte is the Latin-1 character it is (the
// program's own texts are Latin-1). A cell reads back exactly the text written.
//
// The file is written to a temporary file in the target's folder and renamed over the target only
// when complete, so a failed save never destroys an existing file. The temporary is hidden and locked
// while the workbook lives; what a killed write left behind goes with the next workbook made there.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/locked_temporary.h"
#include "platform/workbook/zip_output.h"

namespace sk::workbook {

// The name a workbook's temporary file starts with, before six letters or digits.
inline constexpr std::string_view kTemporaryPrefix = ".sk-workbook-";

// Removes from the folder the temporaries of workbooks whose writer was killed: never one that a live
// writer holds, nor any other file.
void RemoveLeftoverTemporaries(const std::string &folder);

// A text as the content of a cell's text element, read back as it is given: markup escaped; characters
// that XML cannot hold (control characters, U+FFFE, U+FFFF) and the "_" that would begin an escape as
// _xHHHH_, which spreadsheet programs read as the character of that number.
void AppendCellText(std::string &out, std::string_view text);

enum class Border : std::uint8_t { None, Thin, Thick };

// Everything a cell can look like; equal descriptions share one format in the file.
struct CellFormat {
  bool bold = false;
  std::optional<std::uint32_t> fontColor; // 0xRRGGBB; automatic when absent
  std::optional<std::uint32_t> fillColor; // solid fill 0xRRGGBB; none when absent
  Border top = Border::None;
  Border bottom = Border::None;
  Border left = Border::None;
  Border right = Border::None;
  std::string numberFormat; // empty: General

  auto operator<=>(const CellFormat &) const = default;
};

// A spreadsheet cell holds at most this many characters (one beyond the basic plane counts two); a
// longer text is cut to it, ending in the mark.
inline constexpr std::size_t kMaxCellCharacters = 32767;
inline constexpr std::string_view kCutMark = " [...]";

// A failure of the layer: what failed and the system's error number when one applies (0 otherwise:
// the library refused something, which is no fault of the system).
struct WorkbookError {
  std::string what;
  int systemError = 0;
};

class Workbook {
public:
  // Prepares the workbook for `targetPath`; nothing is visible there until Close succeeds.
  static std::unique_ptr<Workbook> Create(const std::string &targetPath, WorkbookError &error);
  ~Workbook(); // an unclosed workbook is discarded and its temporary file removed

  Workbook(const Workbook &) = delete;
  Workbook &operator=(const Workbook &) = delete;

  using FormatId = int; // 0 is the default look
  FormatId AddFormat(const CellFormat &format);

  // The write calls return false (and remember the first failure for Close) when a cell is refused.
  // A text longer than a cell holds is cut with kCutMark, and written.
  [[nodiscard]] bool WriteText(std::uint32_t row, std::uint16_t column, std::string_view text,
                               FormatId format = 0);
  [[nodiscard]] bool WriteNumber(std::uint32_t row, std::uint16_t column, double value, FormatId format = 0);
  [[nodiscard]] bool WriteBlank(std::uint32_t row, std::uint16_t column, FormatId format);

  // The sheet's settings (widths, filter, panes) have a room of fixed size before the rows: about fifty
  // column widths fit; Close refuses more.
  void SetColumnWidth(std::uint16_t column, double width);
  [[nodiscard]] bool AutoFilter(std::uint32_t firstRow, std::uint16_t firstColumn, std::uint32_t lastRow,
                                std::uint16_t lastColumn);
  // Rows above `row` and columns left of `column` stay in view.
  void FreezePanes(std::uint32_t row, std::uint16_t column);

  // Writes the file and renames it over the target. Returns the first failure of the workbook's
  // life, if any; after a failure the target is left untouched. With `keep`, the written file stays
  // locked in it, so a hidden target is safe from leftover sweeps until the caller lets it go.
  [[nodiscard]] std::optional<WorkbookError> Close(sk::files::LockedTemporary *keep = nullptr);
  // The first failure so far, if any.
  const std::optional<WorkbookError> &FirstError() const { return mFirstError; }

private:
  Workbook() = default;
  [[nodiscard]] bool Check(int lxwError, const char *what);
  // Starts the cell's element; false when the cell is refused.
  [[nodiscard]] bool OpenCell(std::uint32_t row, std::uint16_t column, FormatId format);
  [[nodiscard]] bool StreamRows();
  // The rest of the package, made by the library into `package`; what the sheet's rows are framed by.
  [[nodiscard]] std::optional<WorkbookError> MakePackage(std::string &package, std::string &settings,
                                                         std::string &tail);

  struct Filter {
    std::uint32_t firstRow, lastRow;
    std::uint16_t firstColumn, lastColumn;
  };
  std::string mTargetPath;
  sk::files::LockedTemporary mTemp;
  std::unique_ptr<ZipOutput> mZip;
  bool mClosed = false;
  std::map<CellFormat, FormatId> mFormatIds;
  std::vector<CellFormat> mFormats{CellFormat{}};
  std::optional<WorkbookError> mFirstError;
  std::string mRows;         // the sheet's rows not yet deflated
  std::uint32_t mRow = 0;    // the row being written; 0 before the first
  std::uint16_t mColumn = 0; // the last column written in it
  std::uint32_t mFirstRow = 0, mLastRow = 0;
  std::uint16_t mFirstColumn = 0, mLastColumn = 0;
  std::optional<Filter> mFilter;
  std::optional<std::pair<std::uint32_t, std::uint16_t>> mFrozen;
  std::map<std::uint16_t, double> mWidths;
};

// Estimated column widths in the spreadsheet's character units, from the texts a column shows:
// what auto-fit would choose.
class ColumnWidths {
public:
  // `extra` adds room beside the text, such as for a filter button.
  void Note(std::uint16_t column, std::string_view text, bool bold = false, double extra = 0.0);
  double Width(std::uint16_t column) const;
  // Sets every noted column in [first, last] to its width; columns without texts keep the default.
  void Apply(Workbook &book, std::uint16_t first, std::uint16_t last) const;

private:
  std::map<std::uint16_t, double> mWidths;
};

} // namespace sk::workbook
