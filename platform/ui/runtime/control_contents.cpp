/*
 * Public calls on a panel's controls: each finds the control's model through the registry helpers,
 * reads or changes it, and for a change tells the window which part to refresh (items, lines,
 * table, canvas, value or focus). Reads go through ReadControl and never notify. Writes go through
 * WithControl, which notifies on a non-negative result, or through WithControlIfChanged, which
 * also needs the model to report a real change. A missing panel or control returns the registry's
 * error before any model is touched. Table rows and columns are 1-based; list items and text box
 * lines are 0-based.
 */
#include "platform/ui/runtime/panel_registry.h"

namespace ui {

int InsertListItem(int panel, int control, int index, const std::string &label, const Value &value) {
  return WithControl(panel, control, Change::Items,
                     [&](ControlModel &m) { return m.InsertItem(index, label, value); });
}

int DeleteListItem(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Items,
                     [&](ControlModel &m) { return m.DeleteItems(index, count); });
}

int GetNumListItems(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.ItemCount();
    return UI_OK;
  });
}

int GetCtrlIndex(int panel, int control, int &index) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    index = m.GetIndex();
    return UI_OK;
  });
}

int SetCtrlIndex(int panel, int control, int index) {
  return WithControl(panel, control, Change::Value, [&](ControlModel &m) { return m.SetIndex(index); });
}

int GetValueFromIndex(int panel, int control, int index, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    // Item returns a copy of the item taken under the model's lock, so the value and label below
    // are read from that copy and not from the live list.
    const auto item = m.Item(index);
    if (!item) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    value = item->value;
    return static_cast<int>(UI_OK);
  });
}

int GetLabelFromIndex(int panel, int control, int index, std::string &label) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto item = m.Item(index);
    if (!item) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    label = item->label;
    return static_cast<int>(UI_OK);
  });
}

int InsertTextBoxLine(int panel, int control, int index, const std::string &text) {
  return WithControl(panel, control, Change::Lines,
                     [&](ControlModel &m) { return m.InsertLine(index, text); });
}

int ReplaceTextBoxLine(int panel, int control, int index, const std::string &text) {
  return WithControl(panel, control, Change::Lines,
                     [&](ControlModel &m) { return m.ReplaceLine(index, text); });
}

int GetNumTextBoxLines(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.LineCount();
    return UI_OK;
  });
}

int GetTextBoxLine(int panel, int control, int index, std::string &text) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto line = m.Line(index);
    if (!line) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    text = *line;
    return static_cast<int>(UI_OK);
  });
}

int ResetTextBox(int panel, int control, const std::string &text) {
  return WithControl(panel, control, Change::Lines, [&](ControlModel &m) {
    m.ResetLines();
    // SetValue on a text box splits its text into lines, and an empty text would give one empty
    // line; skipping it keeps the box at zero lines.
    return text.empty() ? static_cast<int>(UI_OK) : m.SetValue(text);
  });
}

int InsertTableRows(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.InsertRows(index, count); });
}

int DeleteTableRows(int panel, int control, int index, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.DeleteRows(index, count); });
}

int GetNumTableRows(int panel, int control, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    count = m.RowCount();
    return UI_OK;
  });
}

int SetTableCellVal(int panel, int control, CellPoint cell, const Value &value) {
  // WithControlIfChanged starts `changed` at true and SetCell overwrites it, so writing the value
  // a cell already holds succeeds without telling the window.
  return WithControlIfChanged(panel, control, Change::Table, [&](ControlModel &m, bool &changed) {
    return m.SetCell(cell, value, &changed);
  });
}

int GetTableCellVal(int panel, int control, CellPoint cell, Value &value) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    const auto found = m.GetCell(cell);
    if (!found) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    value = *found;
    return static_cast<int>(UI_OK);
  });
}

int SetTableCellColours(int panel, int control, CellPoint cell, int textColour, int backColour) {
  // The notice is sent only when the text or back colour differs from what the cell had.
  return WithControlIfChanged(panel, control, Change::Table, [&](ControlModel &m, bool &changed) {
    return m.SetCellColours(cell, textColour, backColour, &changed);
  });
}

int SetTableRowLabel(int panel, int control, int row, const std::string &label) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.SetRowLabel(row, label); });
}

int GetTableRowLabel(int panel, int control, int row, std::string &label) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    // RowLabel returns an empty string for a row out of range, so this check is what turns a bad
    // row into UI_ERR_RANGE instead of an empty label.
    if (row < 1 || row > m.RowCount()) {
      return static_cast<int>(UI_ERR_RANGE);
    }
    label = m.RowLabel(row);
    return static_cast<int>(UI_OK);
  });
}

int GetActiveTableCell(int panel, int control, CellPoint &cell) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    cell = m.ActiveCell();
    return UI_OK;
  });
}

int GetTableSelectedRows(int panel, int control, int &firstRow, int &count) {
  return ReadControl(panel, control, [&](ControlModel &m) {
    // (0, 0) comes back when no rows are selected.
    const auto [first, number] = m.SelectedRows();
    firstRow = first;
    count = number;
    return UI_OK;
  });
}

int SetTableSelectedRows(int panel, int control, int firstRow, int count) {
  return WithControl(panel, control, Change::Table,
                     [&](ControlModel &m) { return m.SetSelectedRows(firstRow, count); });
}

int SetActiveCtrl(int panel, int control) {
  // The model is left untouched; the success result alone makes WithControl post a Focus change,
  // so a missing panel or control still reports its error.
  return WithControl(panel, control, Change::Focus, [](ControlModel &) { return UI_OK; });
}

int SetActiveTableCell(int panel, int control, CellPoint cell) {
  return WithControl(panel, control, Change::Table, [&](ControlModel &m) { return m.SetActiveCell(cell); });
}

namespace {
// Shared by the drawing calls: it checks the control is a canvas, applies the control's pen
// attributes to the operation and queues it on the model, and the Canvas change is announced only
// when the operation was queued.
int Draw(int panel, int control, CanvasOp op) {
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    if (m.Kind() != ControlKind::Canvas) {
      return static_cast<int>(UI_ERR_KIND);
    }
    // A pen attribute the program has set replaces the default the caller put in `op`; an
    // attribute that was never set leaves that default in place.
    if (const auto colour = m.GetAttribute(ATTR_PEN_COLOR)) {
      op.colour = static_cast<int>(ValueAsInt(*colour));
    }
    if (const auto width = m.GetAttribute(ATTR_PEN_WIDTH)) {
      op.width = static_cast<int>(ValueAsInt(*width));
    }
    m.AddCanvasOp(op);
    return static_cast<int>(UI_OK);
  });
}
} // namespace

int CanvasDrawLine(int panel, int control, int x1, int y1, int x2, int y2) {
  // With ATTR_PEN_WIDTH set to 3, this line is queued with width 3, not the 1 given here.
  return Draw(panel, control, CanvasOp{x1, y1, x2, y2, VAL_BLACK, 1});
}

int CanvasClear(int panel, int control) {
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    m.ClearCanvas();
    return UI_OK;
  });
}

int CanvasStartBatchDraw(int panel, int control) {
  // Opening a batch only raises the model's batch depth, so it is a read and announces nothing to
  // the window.
  return ReadControl(panel, control, [&](ControlModel &m) {
    m.BeginBatch();
    return UI_OK;
  });
}

int CanvasEndBatchDraw(int panel, int control) {
  // EndBatch's result is not looked at, so every end of a batch, nested or not, posts a Canvas
  // change.
  return WithControl(panel, control, Change::Canvas, [&](ControlModel &m) {
    m.EndBatch();
    return UI_OK;
  });
}

} // namespace ui
