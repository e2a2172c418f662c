#pragma once
// The layout of an output workbook: the header grid of the log read last in rows 1 to 5, the column
// heads in row 8 with a filter, and the rows of one chunk from row 9 on, with their borders, the time
// column's number format, frozen heads and columns fitted to their texts.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "logconv/core/event_columns.h"
#include "logconv/core/log_types.h"
#include "platform/workbook/workbook.h"

namespace sk::logconv {

inline constexpr std::uint32_t ulStartRowOfFileHeaderC = 1;
inline constexpr std::uint32_t ulStartRowOfEventTableHeadC = 8;
inline constexpr std::uint32_t ulEndRowOfEventTableHeadC = 8;
inline constexpr std::uint32_t kFirstEventRow = ulEndRowOfEventTableHeadC + 1;
inline constexpr std::uint32_t kLastSheetRow = 65535;
inline constexpr std::uint32_t kRowsPerWorkbook = kLastSheetRow - ulEndRowOfEventTableHeadC; // 65527

// The column's letters in A1 notation (1 -> A, 27 -> AA); empty for 0.
std::string ExcelDef_TransformColNum2ColName(std::uint16_t column);

struct CellRange {
  std::uint32_t firstRow, lastRow;
  std::uint16_t firstColumn, lastColumn;
  std::string Text() const; // "A9:I120"
};
// None when a row or column is 0 or the range is inverted: a chunk without rows has no range.
std::optional<CellRange> ExcelDef_GetRange(std::uint32_t firstRow, std::uint16_t firstColumn,
                                           std::uint32_t lastRow, std::uint16_t lastColumn);

// Where the k-th present header entry (from 0) goes: its label's cell; the value is to its right.
struct HeaderCell {
  std::uint32_t row;
  std::uint16_t column;
};
HeaderCell FileHeaderPlacement(std::size_t presentIndex);

using EventRow = std::array<std::string, kColumnCount>;

// One workbook of one chunk, written top to bottom.
class EventSheet {
public:
  static std::unique_ptr<EventSheet> Create(const std::string &path, sk::workbook::WorkbookError &error);

  // The header grid; call first.
  void WriteFileHeader(const FileHeader &header);
  // The nine column heads; call after the header grid and before the rows.
  void WriteTableHead();
  // The next row of the chunk, from row 9 on; false when the sheet is full or the cell is refused.
  [[nodiscard]] bool AppendRow(const EventRow &row);
  std::uint32_t RowCount() const { return mRows; }
  // Why a write was refused, if one was.
  std::optional<sk::workbook::WorkbookError> Error() const { return mBook->FirstError(); }
  // Formats the last row, the filter, panes and widths and saves. A chunk without rows is refused.
  // `keep` as in Workbook::Close.
  [[nodiscard]] std::optional<sk::workbook::WorkbookError> Save(sk::files::LockedTemporary *keep = nullptr);

private:
  explicit EventSheet(std::unique_ptr<sk::workbook::Workbook> book);
  [[nodiscard]] bool WriteRow(std::uint32_t sheetRow, const EventRow &row, bool last);

  std::unique_ptr<sk::workbook::Workbook> mBook;
  sk::workbook::ColumnWidths mWidths;
  // The body's look by column and by the row's place (first, last): the group borders close there.
  std::array<std::array<sk::workbook::Workbook::FormatId, 4>, kColumnCount> mBodyFormats{};
  sk::workbook::Workbook::FormatId mHeadFormat = 0;
  std::optional<EventRow> mPending; // the latest row, written once it is known whether it is the last
  std::uint32_t mRows = 0;
  bool mFailed = false;
};

} // namespace sk::logconv
