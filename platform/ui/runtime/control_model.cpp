/*
 * Keeps the state of one control and the rules for changing it by kind. Each public method takes
 * the control's mutex for its whole body, and StoreValue and ValidCell assume the caller already
 * holds it. Dimmed and Visible read through GetAttribute and so take no lock of their own. A value
 * written with SetValue is coerced by the control's kind: clamped, reduced to 0/1, matched against
 * the ring's items or split into text box lines. The pending-change mask is atomic and lives
 * outside the mutex.
 */
#include "platform/ui/runtime/control_model.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ui {
namespace {

// Name-to-kind table for ControlKindFromName, which scans it in order and stops at the first exact
// match.
constexpr std::array<std::pair<ControlKind, const char *>, 15> kKindNames{{
    {ControlKind::Command, "command"},
    {ControlKind::Toggle, "toggle"},
    {ControlKind::Led, "led"},
    {ControlKind::Numeric, "numeric"},
    {ControlKind::String, "string"},
    {ControlKind::TextBox, "textbox"},
    {ControlKind::TextMessage, "textmsg"},
    {ControlKind::Ring, "ring"},
    {ControlKind::Table, "table"},
    {ControlKind::ProgressBar, "progress"},
    {ControlKind::Picture, "picture"},
    {ControlKind::Canvas, "canvas"},
    {ControlKind::Timer, "timer"},
    {ControlKind::Frame, "frame"},
    {ControlKind::Tab, "tab"},
}};

// Text kinds start as an empty string, a numeric as the double 0.0, and every other kind as the
// integer 0.
Value InitialValue(ControlKind kind) {
  switch (kind) {
  case ControlKind::String:
  case ControlKind::TextMessage:
  case ControlKind::Picture:
  case ControlKind::TextBox:
    return std::string();
  case ControlKind::Numeric:
    return 0.0;
  default:
    return int64_t{0};
  }
}

// Any alternative other than a string counts as a number.
bool IsNumber(const Value &value) {
  return !std::holds_alternative<std::string>(value);
}

} // namespace

std::optional<ControlKind> ControlKindFromName(const std::string &name) {
  for (const auto &[kind, text] : kKindNames) {
    if (name == text) {
      return kind;
    }
  }
  return std::nullopt;
}

ControlModel::ControlModel(int number, ControlKind kind)
    : mNumber(number), mKind(kind), mValue(InitialValue(kind)) {}

Value ControlModel::GetValue() const {
  std::lock_guard lock(mMutex);
  // A text box keeps its text only in mLines, which are joined with '\n' and no trailing newline:
  // {"a", "b"} gives "a\nb" and no lines give "".
  if (mKind == ControlKind::TextBox) {
    std::string text;
    for (size_t i = 0; i < mLines.size(); ++i) {
      text += mLines[i];
      if (i + 1 < mLines.size()) {
        text += '\n';
      }
    }
    return text;
  }
  if (mKind == ControlKind::Ring) {
    // A ring reports its chosen item's value, and mValue only while no valid item is chosen (index
    // -1).
    return mIndex >= 0 && mIndex < static_cast<int>(mItems.size()) ? mItems[mIndex].value : mValue;
  }
  return mValue;
}

int ControlModel::SetValue(const Value &value, bool *changed) {
  std::lock_guard lock(mMutex);
  // StoreValue may change mValue, mLines or mIndex depending on the kind, so all three are saved
  // to tell afterwards whether anything the view shows is different.
  const Value before = mValue;
  const auto lines = mLines;
  const int index = mIndex;
  const int result = StoreValue(value);
  if (changed != nullptr) {
    *changed = result == UI_OK && (mValue != before || mLines != lines || mIndex != index);
  }
  return result;
}

int ControlModel::StoreValue(const Value &value) {
  switch (mKind) {
  case ControlKind::Numeric: {
    const double number = ValueAsDouble(value);
    const auto min = mAttributes.find(ATTR_MIN_VALUE);
    const auto max = mAttributes.find(ATTR_MAX_VALUE);
    // The bounds are compared as doubles: with ATTR_MAX_VALUE 2, the string "2.5" is rejected with
    // UI_ERR_RANGE and the value is left as it was.
    if ((min != mAttributes.end() && number < ValueAsDouble(min->second)) ||
        (max != mAttributes.end() && number > ValueAsDouble(max->second))) {
      return UI_ERR_RANGE;
    }
    // A number is kept in its own type, so an integer stays an integer; text is stored as the
    // double it converts to.
    if (IsNumber(value)) {
      mValue = value;
    } else {
      mValue = number;
    }
    return UI_OK;
  }
  case ControlKind::Toggle:
  case ControlKind::Led:
    // Any non-zero value becomes 1: 5 is stored as 1.
    mValue = int64_t{ValueAsInt(value) != 0 ? 1 : 0};
    return UI_OK;
  case ControlKind::ProgressBar:
    // Out-of-range values are clamped, not rejected: 150 becomes 100 and -3 becomes 0.
    mValue = std::clamp<int64_t>(ValueAsInt(value), 0, 100);
    return UI_OK;
  case ControlKind::Ring:
    // A ring value selects the first item whose value has the same text form; with no match the
    // choice stays as it was and UI_ERR_RANGE is returned.
    for (size_t i = 0; i < mItems.size(); ++i) {
      if (ValueAsText(mItems[i].value) == ValueAsText(value)) {
        mIndex = static_cast<int>(i);
        return UI_OK;
      }
    }
    return UI_ERR_RANGE;
  case ControlKind::TextBox: {
    mLines.clear();
    std::string text = ValueAsText(value);
    size_t start = 0;
    // Every '\n' starts a new line, including one at the end: "a\nb\n" gives "a", "b" and "". The
    // `<=` lets an empty text still give one empty line.
    while (start <= text.size()) {
      const size_t end = text.find('\n', start);
      mLines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    return UI_OK;
  }
  case ControlKind::String:
  case ControlKind::TextMessage:
  case ControlKind::Picture:
    mValue = ValueAsText(value);
    return UI_OK;
  default:
    mValue = value;
    return UI_OK;
  }
}

std::optional<Value> ControlModel::GetAttribute(int attribute) const {
  std::lock_guard lock(mMutex);
  const auto it = mAttributes.find(attribute);
  if (it == mAttributes.end()) {
    return std::nullopt;
  }
  return it->second;
}

bool ControlModel::SetAttribute(int attribute, const Value &value) {
  std::lock_guard lock(mMutex);
  // try_emplace stores the value only when the attribute is absent, so true means the attribute is
  // new or now holds a different value.
  const auto [it, inserted] = mAttributes.try_emplace(attribute, value);
  if (inserted) {
    return true;
  }
  if (it->second == value) {
    return false;
  }
  it->second = value;
  return true;
}

bool ControlModel::Dimmed() const {
  const auto value = GetAttribute(ATTR_DIMMED);
  // An attribute that was never set means not dimmed; for Visible below, an unset attribute means
  // visible.
  return value && ValueAsInt(*value) != 0;
}

bool ControlModel::Visible() const {
  const auto value = GetAttribute(ATTR_VISIBLE);
  return !value || ValueAsInt(*value) != 0;
}

int ControlModel::InsertItem(int index, const std::string &label, const Value &value) {
  std::lock_guard lock(mMutex);
  // -1 appends; an index equal to the item count also appends.
  if (index == -1) {
    index = static_cast<int>(mItems.size());
  }
  if (index < 0 || index > static_cast<int>(mItems.size())) {
    return UI_ERR_RANGE;
  }
  mItems.insert(mItems.begin() + index, ListItem{label, value});
  // When nothing is chosen, the first item put into the ring becomes chosen; an item inserted at
  // or before the chosen one moves the choice along, so inserting at 1 with item 2 chosen leaves
  // the same item chosen at index 3.
  if (mIndex < 0) {
    mIndex = 0;
  } else if (index <= mIndex && mItems.size() > 1) {
    ++mIndex;
  }
  return UI_OK;
}

int ControlModel::DeleteItems(int index, int count) {
  std::lock_guard lock(mMutex);
  const int size = static_cast<int>(mItems.size());
  if (index < 0 || index >= size) {
    return UI_ERR_RANGE;
  }
  // A negative count removes everything up to the end; a count past the end is cut to it.
  const int end = count < 0 ? size : std::min(size, index + count);
  const int chosen = mIndex;
  mItems.erase(mItems.begin() + index, mItems.begin() + end);
  // The chosen item is kept when it lies after the removed range: with six items and item 4
  // chosen, deleting 2 items from index 1 moves the choice to 2. When the chosen item itself is
  // removed, the item now at `index` (or the last one) is chosen, or -1 when none remain. A choice
  // before the range stays as it is.
  if (chosen >= end) {
    mIndex = chosen - (end - index);
  } else if (chosen >= index) {
    mIndex = mItems.empty() ? -1 : std::min(index, static_cast<int>(mItems.size()) - 1);
  }
  return UI_OK;
}

int ControlModel::ItemCount() const {
  std::lock_guard lock(mMutex);
  return static_cast<int>(mItems.size());
}

int ControlModel::GetIndex() const {
  std::lock_guard lock(mMutex);
  return mIndex;
}

int ControlModel::SetIndex(int index) {
  std::lock_guard lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mItems.size())) {
    return UI_ERR_RANGE;
  }
  mIndex = index;
  return UI_OK;
}

std::optional<ListItem> ControlModel::Item(int index) const {
  std::lock_guard lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mItems.size())) {
    return std::nullopt;
  }
  return mItems[index];
}

int ControlModel::IndexOfValue(const Value &value) const {
  std::lock_guard lock(mMutex);
  for (size_t i = 0; i < mItems.size(); ++i) {
    if (ValueAsText(mItems[i].value) == ValueAsText(value)) {
      return static_cast<int>(i);
    }
  }
  // A negative error code doubles as "not found", since valid indexes are never negative.
  return UI_ERR_RANGE;
}

std::vector<ListItem> ControlModel::Items() const {
  std::lock_guard lock(mMutex);
  return mItems;
}

int ControlModel::SetItemDimmed(int index, bool dimmed) {
  std::lock_guard lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mItems.size())) {
    return UI_ERR_RANGE;
  }
  mItems[index].dimmed = dimmed;
  return UI_OK;
}

int ControlModel::InsertLine(int index, const std::string &text) {
  std::lock_guard lock(mMutex);
  if (index == -1) {
    index = static_cast<int>(mLines.size());
  }
  if (index < 0 || index > static_cast<int>(mLines.size())) {
    return UI_ERR_RANGE;
  }
  mLines.insert(mLines.begin() + index, text);
  return UI_OK;
}

int ControlModel::ReplaceLine(int index, const std::string &text) {
  std::lock_guard lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mLines.size())) {
    return UI_ERR_RANGE;
  }
  mLines[index] = text;
  return UI_OK;
}

int ControlModel::LineCount() const {
  std::lock_guard lock(mMutex);
  return static_cast<int>(mLines.size());
}

std::optional<std::string> ControlModel::Line(int index) const {
  std::lock_guard lock(mMutex);
  if (index < 0 || index >= static_cast<int>(mLines.size())) {
    return std::nullopt;
  }
  return mLines[index];
}

std::vector<std::string> ControlModel::Lines() const {
  std::lock_guard lock(mMutex);
  return mLines;
}

int ControlModel::ResetLines() {
  std::lock_guard lock(mMutex);
  mLines.clear();
  return UI_OK;
}

int ControlModel::InsertRows(int index, int count) {
  std::lock_guard lock(mMutex);
  const int rows = static_cast<int>(mCells.size());
  if (index == -1) {
    // -1 appends after the last row; index rows+1 does the same.
    index = rows + 1;
  }
  if (index < 1 || index > rows + 1 || count < 0) {
    return UI_ERR_RANGE;
  }
  // Each new row gets mColumns empty cells, and a row label is inserted alongside it so mCells and
  // mRowLabels stay the same length.
  mCells.insert(mCells.begin() + (index - 1), count, std::vector<TableCell>(mColumns));
  mRowLabels.insert(mRowLabels.begin() + (index - 1), count, std::string());
  return UI_OK;
}

int ControlModel::DeleteRows(int index, int count) {
  std::lock_guard lock(mMutex);
  const int rows = static_cast<int>(mCells.size());
  if (index < 1 || index > rows) {
    return UI_ERR_RANGE;
  }
  // `end` is the 0-based end of the erased range: with 10 rows, index 2 and count 3 erase rows 2
  // to 4.
  const int end = count < 0 ? rows : std::min(rows, index - 1 + count);
  mCells.erase(mCells.begin() + (index - 1), mCells.begin() + end);
  mRowLabels.erase(mRowLabels.begin() + (index - 1), mRowLabels.begin() + end);
  mSelectionFirst = 0; // the selected rows are gone or have moved
  mSelectionCount = 0;
  if (mActive.row > static_cast<int>(mCells.size())) {
    // The active row is pulled back to the last remaining row, and it stays at 1 even when the
    // table has no rows left.
    mActive.row = std::max(1, static_cast<int>(mCells.size()));
  }
  return UI_OK;
}

int ControlModel::InsertColumns(int index, int count) {
  std::lock_guard lock(mMutex);
  if (index == -1) {
    index = mColumns + 1;
  }
  if (index < 1 || index > mColumns + 1 || count < 0) {
    return UI_ERR_RANGE;
  }
  for (auto &row : mCells) {
    // Only existing rows are widened; rows added later take their width from mColumns.
    row.insert(row.begin() + (index - 1), count, TableCell{});
  }
  // The column labels can be shorter than mColumns, since only SetColumnLabel and Table pad them,
  // so the insert position is clamped to their current size.
  mColumnLabels.insert(mColumnLabels.begin() + std::min<size_t>(index - 1, mColumnLabels.size()), count,
                       std::string());
  mColumns += count;
  return UI_OK;
}

int ControlModel::RowCount() const {
  std::lock_guard lock(mMutex);
  return static_cast<int>(mCells.size());
}

bool ControlModel::ValidCell(CellPoint cell) const {
  // Takes no lock: every caller already holds mMutex.
  return cell.row >= 1 && cell.row <= static_cast<int>(mCells.size()) && cell.column >= 1 &&
         cell.column <= mColumns;
}

int ControlModel::SetCell(CellPoint cell, const Value &value, bool *changed) {
  std::lock_guard lock(mMutex);
  if (!ValidCell(cell)) {
    return UI_ERR_RANGE;
  }
  // Whether the value differs is worked out before it is written; the write happens even when
  // nothing changed.
  Value &target = mCells[cell.row - 1][cell.column - 1].value;
  if (changed != nullptr) {
    *changed = target != value;
  }
  target = value;
  return UI_OK;
}

std::optional<Value> ControlModel::GetCell(CellPoint cell) const {
  std::lock_guard lock(mMutex);
  if (!ValidCell(cell)) {
    return std::nullopt;
  }
  return mCells[cell.row - 1][cell.column - 1].value;
}

int ControlModel::SetCellColours(CellPoint cell, int textColour, int backColour, bool *changed) {
  std::lock_guard lock(mMutex);
  if (!ValidCell(cell)) {
    return UI_ERR_RANGE;
  }
  auto &target = mCells[cell.row - 1][cell.column - 1];
  if (changed != nullptr) {
    *changed = target.textColour != textColour || target.backColour != backColour;
  }
  target.textColour = textColour;
  target.backColour = backColour;
  return UI_OK;
}

std::optional<TableCell> ControlModel::Cell(CellPoint cell) const {
  std::lock_guard lock(mMutex);
  if (!ValidCell(cell)) {
    return std::nullopt;
  }
  return mCells[cell.row - 1][cell.column - 1];
}

TableContents ControlModel::Table() const {
  std::lock_guard lock(mMutex);
  TableContents contents{mColumns, mColumnLabels, mRowLabels, mCells};
  // Pads the copied labels with empty strings so the view always gets exactly one label per
  // column.
  contents.columnLabels.resize(static_cast<size_t>(mColumns));
  return contents;
}

int ControlModel::SetRowLabel(int row, const std::string &label) {
  std::lock_guard lock(mMutex);
  if (row < 1 || row > static_cast<int>(mRowLabels.size())) {
    return UI_ERR_RANGE;
  }
  mRowLabels[row - 1] = label;
  return UI_OK;
}

std::string ControlModel::RowLabel(int row) const {
  std::lock_guard lock(mMutex);
  return row >= 1 && row <= static_cast<int>(mRowLabels.size()) ? mRowLabels[row - 1] : std::string();
}

int ControlModel::SetColumnLabel(int column, const std::string &label) {
  std::lock_guard lock(mMutex);
  if (column < 1 || column > mColumns) {
    return UI_ERR_RANGE;
  }
  // Pads the labels up to mColumns so that any valid column can be written.
  mColumnLabels.resize(mColumns);
  mColumnLabels[column - 1] = label;
  return UI_OK;
}

CellPoint ControlModel::ActiveCell() const {
  std::lock_guard lock(mMutex);
  return mActive;
}

int ControlModel::SetActiveCell(CellPoint cell) {
  std::lock_guard lock(mMutex);
  if (!ValidCell(cell)) {
    return UI_ERR_RANGE;
  }
  mActive = cell;
  return UI_OK;
}

std::pair<int, int> ControlModel::SelectedRows() const {
  std::lock_guard lock(mMutex);
  return {mSelectionFirst, mSelectionCount};
}

int ControlModel::SetSelectedRows(int firstRow, int count) {
  std::lock_guard lock(mMutex);
  const int rows = static_cast<int>(mCells.size());
  // A count of zero or less, or a first row below 1, clears the selection and still succeeds.
  if (count <= 0 || firstRow < 1) {
    mSelectionFirst = 0;
    mSelectionCount = 0;
    return UI_OK;
  }
  // The last selected row must exist: with 5 rows, first row 4 and count 3 reach row 6 and are
  // rejected, leaving the old selection.
  if (firstRow + count - 1 > rows) {
    return UI_ERR_RANGE;
  }
  mSelectionFirst = firstRow;
  mSelectionCount = count;
  return UI_OK;
}

void ControlModel::AddCanvasOp(const CanvasOp &op) {
  std::lock_guard lock(mMutex);
  mCanvas.push_back(op);
}

void ControlModel::ClearCanvas() {
  std::lock_guard lock(mMutex);
  mCanvas.clear();
}

std::vector<CanvasOp> ControlModel::CanvasOps() const {
  std::lock_guard lock(mMutex);
  return mCanvas;
}

void ControlModel::BeginBatch() {
  std::lock_guard lock(mMutex);
  ++mBatchDepth;
}

bool ControlModel::EndBatch() {
  std::lock_guard lock(mMutex);
  // The depth never drops below zero, so an extra EndBatch still returns true.
  if (mBatchDepth > 0) {
    --mBatchDepth;
  }
  return mBatchDepth == 0;
}

bool ControlModel::InBatch() const {
  std::lock_guard lock(mMutex);
  return mBatchDepth > 0;
}

} // namespace ui
