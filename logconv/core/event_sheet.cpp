/*
 * Writes one workbook of events. The constructor registers a head format and, for every column,
 * four body formats that frame the first and last row and the column groups. The sheet is then
 * filled in row order by WriteFileHeader, WriteTableHead and repeated AppendRow calls. Save frames
 * the last row, adds the filter and frozen panes, sets the column widths and closes the book.
 * AppendRow holds each row back until the next one arrives, so the final row can get its thick
 * bottom border; a failed write sets mFailed, after which no more rows are taken.
 */
#include "logconv/core/event_sheet.h"

#include <cctype>
#include <charconv>
#include <map>

namespace sk::logconv {
namespace {

using sk::workbook::Border;
using sk::workbook::CellFormat;

constexpr std::uint16_t kTimeColumn = 2;
constexpr std::uint16_t kDoorCounterColumn = 3;
constexpr std::uint16_t kDoorPositionColumn = 5;
constexpr double kFilterButtonWidth = 2.0;

// Columns A to D, E, and F to I are framed as groups.
bool OpensGroup(std::uint16_t column) {
  return column == 1 || column == 5 || column == 6;
}
// Column 5 both opens and closes a group, so it is framed on its own.
bool ClosesGroup(std::uint16_t column) {
  return column == 4 || column == 5 || column == kColumnCount;
}

// "hh:mm:ss.mmm" as the spreadsheet's fraction of a day. Times past midnight (24:00:00.500: a time base
// late in the day plus an offset) are numbers too, beyond 1, which the column's elapsed-hours format
// shows as they are; the column never mixes numbers and texts.
std::optional<double> TimeOfDayValue(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Hours take two or three digits and the rest is fixed, so "24:00:00.500" passes and gives
  // (86400 + 0.5) / 86400 ≈ 1.0000058.
  if (colon < 2 || colon > 3 || text.size() != colon + 10 || text[colon + 3] != ':' ||
      text[colon + 6] != '.') {
    return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
        return -1;
      }
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int h = number(0, colon), m = number(colon + 1, 2), s = number(colon + 4, 2),
            ms = number(colon + 7, 3);
  if (h < 0 || m < 0 || s < 0 || ms < 0 || m > 59 || s > 59) {
    return std::nullopt;
  }
  return ((h * 3600.0 + m * 60.0 + s) + ms / 1000.0) / 86400.0;
}

std::optional<double> IntegerValue(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be an integer: "12a" and "" give no number, "-3" gives -3.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return static_cast<double>(value);
}

} // namespace

std::string ExcelDef_TransformColNum2ColName(std::uint16_t column) {
  std::string letters;
  unsigned number = column;
  while (number > 0) {
    // Base 26 with no zero digit: 28 gives 'B', then 1 gives 'A', so the result is "AB"; 0 gives
    // an empty text.
    letters.insert(letters.begin(), static_cast<char>('A' + (number - 1) % 26));
    number = (number - 1) / 26;
  }
  return letters;
}

std::string CellRange::Text() const {
  // Columns 1 to 9 with rows 5 to 100 read "A5:I100".
  return ExcelDef_TransformColNum2ColName(firstColumn) + std::to_string(firstRow) + ":" +
         ExcelDef_TransformColNum2ColName(lastColumn) + std::to_string(lastRow);
}

std::optional<CellRange> ExcelDef_GetRange(std::uint32_t firstRow, std::uint16_t firstColumn,
                                           std::uint32_t lastRow, std::uint16_t lastColumn) {
  if (firstRow == 0 || firstColumn == 0 || lastRow == 0 || lastColumn == 0 || lastRow < firstRow ||
      lastColumn < firstColumn) {
    return std::nullopt;
  }
  return CellRange{firstRow, lastRow, firstColumn, lastColumn};
}

HeaderCell FileHeaderPlacement(std::size_t presentIndex) {
  // Five entries fill a column group from top to bottom, and each group starts four columns after
  // the one before. Entry 7 lands two rows below the start row, in column 5, with its value in
  // column 6.
  return HeaderCell{static_cast<std::uint32_t>(presentIndex % 5 + ulStartRowOfFileHeaderC),
                    static_cast<std::uint16_t>(presentIndex / 5 * 4 + 1)};
}

std::unique_ptr<EventSheet> EventSheet::Create(const std::string &path, sk::workbook::WorkbookError &error) {
  auto book = sk::workbook::Workbook::Create(path, error);
  if (!book) {
    return nullptr;
  }
  return std::unique_ptr<EventSheet>(new EventSheet(std::move(book)));
}

EventSheet::EventSheet(std::unique_ptr<sk::workbook::Workbook> book) : mBook(std::move(book)) {
  CellFormat head;
  head.bold = true;
  head.fontColor = 0xFFFFFF; // palette index 2
  head.fillColor = 0x0000FF; // palette index 5
  head.top = head.bottom = head.left = head.right = Border::Thick;
  mHeadFormat = mBook->AddFormat(head);

  for (std::uint16_t column = 1; column <= kColumnCount; ++column) {
    for (unsigned place = 0; place < 4; ++place) {
      // Bit 0 of place frames the first body row from above and bit 1 the last from below; a sheet
      // of one row uses place 3.
      const bool first = (place & 1U) != 0;
      const bool last = (place & 2U) != 0;
      CellFormat body;
      body.top = first ? Border::Thick : Border::Thin;
      body.bottom = last ? Border::Thick : Border::Thin;
      body.left = OpensGroup(column) ? Border::Thick : Border::Thin;
      body.right = ClosesGroup(column) ? Border::Thick : Border::Thin;
      if (const char *format = atsColumnConfigC[column - 1].numberFormat) {
        body.numberFormat = format;
      }
      mBodyFormats[column - 1][place] = mBook->AddFormat(body);
    }
  }
}

void EventSheet::WriteFileHeader(const FileHeader &header) {
  // The grid fills column groups top to bottom, but the sheet is written row by row.
  std::map<std::uint32_t, std::map<std::uint16_t, std::string>> grid;
  std::size_t present = 0;
  for (const auto &entry : header) {
    // Entries without a value, or with an empty one, take no place, so the next entry moves up.
    if (!entry.value || entry.value->empty()) {
      continue;
    }
    const HeaderCell cell = FileHeaderPlacement(present++);
    grid[cell.row][cell.column] = entry.label;
    grid[cell.row][static_cast<std::uint16_t>(cell.column + 1)] = *entry.value;
  }
  for (const auto &[row, cells] : grid) {
    for (const auto &[column, text] : cells) {
      mFailed |= !mBook->WriteText(row, column, text);
      mWidths.Note(column, text);
    }
  }
}

void EventSheet::WriteTableHead() {
  for (std::uint16_t column = 1; column <= kColumnCount; ++column) {
    const char *text = atsColumnConfigC[column - 1].header;
    mFailed |= !mBook->WriteText(ulStartRowOfEventTableHeadC, column, text, mHeadFormat);
    // The head cells get room for the filter button that AutoFilter puts there.
    mWidths.Note(column, text, true, kFilterButtonWidth);
  }
}

bool EventSheet::AppendRow(const EventRow &row) {
  if (mRows >= kRowsPerWorkbook || mFailed) {
    return false;
  }
  // The held row is written only now that it is known not to be the last; after the second append,
  // mRows is 1 and the first row goes to kFirstEventRow.
  if (mPending && !WriteRow(kFirstEventRow + mRows - 1, *mPending, false)) {
    return false;
  }
  mPending = row;
  ++mRows;
  return true;
}

bool EventSheet::WriteRow(std::uint32_t sheetRow, const EventRow &row, bool last) {
  const unsigned place = (sheetRow == kFirstEventRow ? 1U : 0U) | (last ? 2U : 0U);
  for (std::uint16_t column = 1; column <= kColumnCount; ++column) {
    const std::string &text = row[column - 1];
    const auto format = mBodyFormats[column - 1][place];
    bool ok = true;
    std::optional<double> number;
    // Only the time, door-counter and door-position columns become numbers, and only when their
    // text parses; any other text stays text, and an empty one becomes a formatted blank so the
    // frame is kept.
    if (column == kTimeColumn) {
      number = TimeOfDayValue(text);
    } else if (column == kDoorCounterColumn || column == kDoorPositionColumn) {
      number = IntegerValue(text);
    }
    if (text.empty()) {
      ok = mBook->WriteBlank(sheetRow, column, format);
    } else if (number) {
      ok = mBook->WriteNumber(sheetRow, column, *number, format);
    } else {
      ok = mBook->WriteText(sheetRow, column, text, format);
    }
    mWidths.Note(column, text);
    if (!ok) {
      mFailed = true;
      return false;
    }
  }
  return true;
}

std::optional<sk::workbook::WorkbookError> EventSheet::Save(sk::files::LockedTemporary *keep) {
  // When the last row computed from mRows lies before kFirstEventRow there is no range, and the
  // error is returned without writing or closing the book.
  const auto body = ExcelDef_GetRange(kFirstEventRow, 1, ulEndRowOfEventTableHeadC + mRows, kColumnCount);
  if (!body) {
    return sk::workbook::WorkbookError{"a workbook needs at least one row", 0};
  }
  // A refused cell or filter is the workbook's first failure, which Close returns.
  if (mPending) {
    (void)WriteRow(body->lastRow, *mPending, true);
    mPending.reset();
  }
  (void)mBook->AutoFilter(ulStartRowOfEventTableHeadC, 1, body->lastRow, kColumnCount);
  mBook->FreezePanes(kFirstEventRow, 1);
  mWidths.Apply(*mBook, 1, kColumnCount);
  return mBook->Close(keep);
}

} // namespace sk::logconv
