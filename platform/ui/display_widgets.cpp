/*
 * Builds and refreshes controls drawn like device hardware. CreateDeviceDisplay reads a control
 * description's attributes and returns a CharCellWidget for a table or text message marked
 * "charcells", a SegmentWidget for an LED marked "segment", and nullptr otherwise.
 * SyncDeviceDisplay later copies a ControlModel into whichever of the two the widget proves to be,
 * by dynamic_cast, and returns false for any other widget so the caller can sync it its own way.
 * Both widgets repaint through update() only when their state changes, and painting reads what the
 * sync stored.
 */
#include "platform/ui/display_widgets.h"

#include "platform/ui/controls/control_adapter.h"

#include <QFontDatabase>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace ui {
namespace {

const QColor kLcdBackground(0xA6, 0xC2, 0x4A);
const QColor kLcdCell(0x9A, 0xB6, 0x42);
const QColor kLcdInk(0x14, 0x1E, 0x08);

// Points into the description's own attribute map, so the pointer is valid only while the
// description lives; nullptr when the key is absent, which lets a caller test for the attribute
// and read it in one step.
const std::string *DescriptionAttribute(const ControlDescription &control, const char *key) {
  const auto it = control.attributes.find(key);
  return it == control.attributes.end() ? nullptr : &it->second;
}

} // namespace

CharCellWidget::CharCellWidget(QWidget *parent, int columns, bool display)
    : QWidget(parent), mColumns(std::max(columns, 1)), mDisplay(display) {
  // Only a display takes mouse events; an overlay lets clicks pass through to the display beneath
  // it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !display);
}

void CharCellWidget::SetRows(std::vector<QString> rows) {
  // Compares before storing, so a sync with unchanged text schedules no repaint.
  if (rows != mRows) {
    mRows = std::move(rows);
    update();
  }
}

// One pitch for every cell of this width and row height: an overlay of the same geometry as a
// display's row puts its characters exactly over the display's.
QFont CharCellWidget::CellFont() const {
  // The system's fixed font may resolve to a proportional one where no font configuration answers;
  // DejaVu Sans Mono comes with the packages the program needs.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({"DejaVu Sans Mono", font.family()});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // A display divides its height among its rows (at least one even when empty); an overlay treats
  // its whole height as one row. Example: a 200x60 display of 20 columns and 2 rows gives
  // cellWidth 10 and rowHeight 30, so the pixel size is min(24, 14.5) truncated to 14, and never
  // less than 6.
  const int rows = mDisplay ? std::max<int>(static_cast<int>(mRows.size()), 1) : 1;
  const double cellWidth = static_cast<double>(width()) / mColumns;
  const double rowHeight = static_cast<double>(height()) / rows;
  font.setPixelSize(std::max(6, static_cast<int>(std::min(rowHeight * 0.8, cellWidth * 1.45))));
  return font;
}

void CharCellWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const int rows = mDisplay ? std::max<int>(static_cast<int>(mRows.size()), 1) : 1;
  const double cellWidth = static_cast<double>(width()) / mColumns;
  const double rowHeight = static_cast<double>(height()) / rows;
  if (mDisplay) {
    painter.fillRect(rect(), kLcdBackground);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < mColumns; ++c) {
        // Each cell's background is inset 1 pixel at the left and right and 2 at the top and
        // bottom, which leaves gaps between cells.
        painter.fillRect(QRectF(c * cellWidth + 1, r * rowHeight + 2, cellWidth - 2, rowHeight - 4),
                         kLcdCell);
      }
    }
  }
  painter.setFont(CellFont());
  painter.setPen(kLcdInk);
  // Rows past the row count and characters past mColumns are dropped; shorter rows leave cells
  // empty. Each character is centred in its own cell, so the pitch comes from the cell width and
  // not from the font's advance.
  for (int r = 0; r < rows && r < static_cast<int>(mRows.size()); ++r) {
    const QString &line = mRows[static_cast<size_t>(r)];
    for (int c = 0; c < mColumns && c < line.size(); ++c) {
      painter.drawText(QRectF(c * cellWidth, r * rowHeight, cellWidth, rowHeight), Qt::AlignCenter,
                       line.at(c));
    }
  }
}

SegmentWidget::SegmentWidget(QWidget *parent, Shape shape) : QWidget(parent), mShape(shape) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SegmentWidget::SetLit(bool lit) {
  if (lit != mLit) {
    mLit = lit;
    update();
  }
}

void SegmentWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mLit ? litColour : unlitColour);
  // Inset by half a pixel so the antialiased edge stays inside the widget; a bar's corner radius
  // is half its shorter side, which rounds its ends fully.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (mShape == Shape::Point) {
    painter.drawEllipse(area);
  } else {
    const double radius = std::min(area.width(), area.height()) / 2.0;
    painter.drawRoundedRect(area, radius, radius);
  }
}

QWidget *CreateDeviceDisplay(const ControlDescription &control, QWidget *parent) {
  if (const auto *cells = DescriptionAttribute(control, "charcells");
      cells != nullptr && (control.kind == ControlKind::Table || control.kind == ControlKind::TextMessage)) {
    // atoi gives 0 for a value that is not a number; the constructor raises that to 1 column.
    return new CharCellWidget(parent, std::atoi(cells->c_str()), control.kind == ControlKind::Table);
  }
  if (const auto *segment = DescriptionAttribute(control, "segment");
      segment != nullptr && control.kind == ControlKind::Led) {
    // Any value other than "v" or "h" gives a point.
    const auto shape = *segment == "v"   ? SegmentWidget::Shape::Vertical
                       : *segment == "h" ? SegmentWidget::Shape::Horizontal
                                         : SegmentWidget::Shape::Point;
    return new SegmentWidget(parent, shape);
  }
  return nullptr;
}

bool SyncDeviceDisplay(QWidget *widget, const ControlModel &model) {
  if (auto *cells = dynamic_cast<CharCellWidget *>(widget)) {
    std::vector<QString> rows;
    if (model.Kind() == ControlKind::Table) {
      // Cell addresses count from 1 and take the column first. Each cell adds only its first
      // character, or a space when it is absent or empty, so every line has exactly Columns()
      // characters.
      for (int r = 1; r <= model.RowCount(); ++r) {
        QString line;
        for (int c = 1; c <= cells->Columns(); ++c) {
          const auto cell = model.GetCell({c, r});
          const QString text = cell ? Text(ValueAsText(*cell)) : QString();
          line += text.isEmpty() ? QChar(' ') : text.at(0);
        }
        rows.push_back(line);
      }
    } else {
      // A text message becomes one row of any length; paintEvent drops characters beyond the
      // columns.
      rows.push_back(Text(ValueAsText(model.GetValue())));
    }
    cells->SetRows(std::move(rows));
    return true;
  }
  if (auto *segment = dynamic_cast<SegmentWidget *>(widget)) {
    // Hidden is unlit: the digit keeps its shape.
    widget->setVisible(true);
    // A colour changes only when the model carries the attribute; otherwise the segment keeps its
    // earlier or default colour.
    if (const auto on = model.GetAttribute(ATTR_ON_COLOR)) {
      segment->litColour = ToQColor(ValueAsInt(*on));
    }
    if (const auto off = model.GetAttribute(ATTR_OFF_COLOR)) {
      segment->unlitColour = ToQColor(ValueAsInt(*off));
    }
    segment->SetLit(model.Visible());
    // Repaints even when the lit state is unchanged, because a colour may have changed and SetLit
    // repaints only on a change.
    segment->update();
    return true;
  }
  return false;
}

} // namespace ui
