#pragma once
// The state of one control, safe to read and write from any thread. The window shows it; a widget
// never holds state of its own that the program reads.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/runtime/ui_types.h"

namespace ui {

enum class ControlKind {
  Command,     // push button: commit on click
  Toggle,      // toggle/binary switch: value 0 or 1
  Led,         // indicator lamp: value 0 or 1
  Numeric,     // number (also unsigned 32-bit)
  String,      // one line of text
  TextBox,     // lines of text
  TextMessage, // label whose text the program sets
  Ring,        // list of items with values, one chosen
  Table,       // rows and columns of cells
  ProgressBar, // 0..100
  Picture,     // an image file
  Canvas,      // drawing surface
  Timer,       // timer control: tick events while enabled
  Frame,       // decoration grouping other controls
  Tab,         // tab control: items are the pages (label, panel handle), the index the active one
};

std::optional<ControlKind> ControlKindFromName(const std::string &name);

struct ListItem {
  std::string label;
  Value value;
  bool dimmed = false; // tab pages can be dimmed one by one
};

struct TableCell {
  Value value = std::string();
  int textColour = VAL_BLACK;
  int backColour = VAL_WHITE;
};

struct CanvasOp {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int colour = VAL_BLACK;
  int width = 1;
};

// 1-based cell address, as the callbacks see rows and columns.
struct CellPoint {
  int column = 0;
  int row = 0;
  bool operator==(const CellPoint &) const = default;
};

// What a table shows, read at once.
struct TableContents {
  int columns = 0;
  std::vector<std::string> columnLabels;     // one per column
  std::vector<std::string> rowLabels;        // one per row
  std::vector<std::vector<TableCell>> cells; // [row][column]
};

// What changed, so a view refreshes only that.
// Focus: the program gives the control the keyboard focus.
enum class Change { Value, Attributes, Items, Lines, Table, Canvas, Everything, Focus };

class ControlModel {
public:
  ControlModel(int number, ControlKind kind);

  int Number() const { return mNumber; }
  ControlKind Kind() const { return mKind; }

  Value GetValue() const;
  // Rejects a value outside ATTR_MIN_VALUE..ATTR_MAX_VALUE of a numeric (UI_ERR_RANGE). `changed`
  // tells whether the control holds another value now (a view has nothing to show otherwise).
  int SetValue(const Value &value, bool *changed = nullptr);

  std::optional<Value> GetAttribute(int attribute) const;
  // True when the attribute had another value (or none).
  bool SetAttribute(int attribute, const Value &value);
  bool Dimmed() const;
  bool Visible() const;

  // Rings.
  int InsertItem(int index, const std::string &label, const Value &value); // -1 appends
  int DeleteItems(int index, int count);                                   // count -1: to the end
  int ItemCount() const;
  int GetIndex() const;
  int SetIndex(int index);
  std::optional<ListItem> Item(int index) const;
  int IndexOfValue(const Value &value) const;
  std::vector<ListItem> Items() const;
  int SetItemDimmed(int index, bool dimmed);

  // Text boxes.
  int InsertLine(int index, const std::string &text); // -1 appends
  int ReplaceLine(int index, const std::string &text);
  int LineCount() const;
  std::optional<std::string> Line(int index) const;
  std::vector<std::string> Lines() const;
  int ResetLines();

  // Tables.
  int InsertRows(int index, int count); // 1-based; -1 appends
  int DeleteRows(int index, int count); // count -1: to the end
  int InsertColumns(int index, int count);
  int RowCount() const;
  int SetCell(CellPoint cell, const Value &value, bool *changed = nullptr);
  std::optional<Value> GetCell(CellPoint cell) const;
  int SetCellColours(CellPoint cell, int textColour, int backColour, bool *changed = nullptr);
  std::optional<TableCell> Cell(CellPoint cell) const;
  TableContents Table() const;
  int SetRowLabel(int row, const std::string &label);
  std::string RowLabel(int row) const;
  int SetColumnLabel(int column, const std::string &label);
  CellPoint ActiveCell() const;
  int SetActiveCell(CellPoint cell);
  // Selected rows: the first (0 when none) and how many.
  std::pair<int, int> SelectedRows() const;
  int SetSelectedRows(int firstRow, int count);

  // Canvases.
  void AddCanvasOp(const CanvasOp &op);
  void ClearCanvas();
  std::vector<CanvasOp> CanvasOps() const;
  void BeginBatch();
  // True when the outermost batch ended (the view should redraw now).
  bool EndBatch();
  bool InBatch() const;

  // Changes not yet shown (bits of 1 << Change). True when none were pending: the caller must then
  // ask the window to show them; later changes ride along with that request.
  bool MarkPending(Change change) { return mPending.fetch_or(1u << static_cast<unsigned>(change)) == 0; }
  unsigned TakePending() { return mPending.exchange(0); }

private:
  bool ValidCell(CellPoint cell) const;
  int StoreValue(const Value &value); // under mMutex
  std::atomic<unsigned> mPending{0};

  const int mNumber;
  const ControlKind mKind;
  mutable std::mutex mMutex;
  Value mValue;
  std::map<int, Value> mAttributes;
  std::vector<ListItem> mItems;
  int mIndex = -1;
  std::vector<std::string> mLines;
  std::vector<std::vector<TableCell>> mCells; // [row][column]
  std::vector<std::string> mRowLabels;
  std::vector<std::string> mColumnLabels;
  int mColumns = 0;
  CellPoint mActive{1, 1};
  int mSelectionFirst = 0;
  int mSelectionCount = 0;
  std::vector<CanvasOp> mCanvas;
  int mBatchDepth = 0;
};

} // namespace ui
