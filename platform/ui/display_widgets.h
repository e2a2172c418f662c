#pragma once
// Controls drawn as the device shows them, chosen by the resource: a character display (one character
// per cell, all cells of one pitch, in a fixed-pitch font) and the segment of a seven-segment digit.
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

#include "platform/ui/runtime/ui.h"

namespace ui {

// Rows of character cells. A display fills its background; an overlay (a cursor line) draws only its
// characters, so that it can lie over a display's row and mark a cell.
class CharCellWidget final : public QWidget {
public:
  CharCellWidget(QWidget *parent, int columns, bool display);
  void SetRows(std::vector<QString> rows); // one character per cell
  const std::vector<QString> &Rows() const { return mRows; }
  int Columns() const { return mColumns; }
  QFont CellFont() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  const int mColumns;
  const bool mDisplay;
  std::vector<QString> mRows;
};

// One segment: lit while the program shows the control, drawn unlit while it hides it.
class SegmentWidget final : public QWidget {
public:
  enum class Shape { Horizontal, Vertical, Point };
  SegmentWidget(QWidget *parent, Shape shape);
  void SetLit(bool lit);
  bool Lit() const { return mLit; }
  QColor litColour{0xE0, 0x10, 0x10};
  QColor unlitColour{0xE4, 0xD6, 0xD6};

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  const Shape mShape;
  bool mLit = false;
};

// The widget of a control that the resource marks as a device display ("charcells" on a table or text
// message, "segment" on an LED); nullptr for every other control.
QWidget *CreateDeviceDisplay(const ControlDescription &control, QWidget *parent);
// Copies the model into such a widget; false when the widget is not one.
bool SyncDeviceDisplay(QWidget *widget, const ControlModel &model);

} // namespace ui
