#pragma once
// Scrolls a panel that is smaller than its design (a tall page in a small tab): scroll bars at its right
// and bottom edges move every control of the panel, the wheel scrolls, and a control that gets the
// keyboard focus is scrolled into view. The panel's widgets stay its direct children.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScrollBar;
class QWheelEvent;
class QWidget;

namespace ui {

class PanelScroller final : public QObject {
public:
  PanelScroller(QWidget *host, QSize content);

  // After the host's size changed: which bars show, their ranges, the offset kept within them.
  void Update();
  // How far the controls are moved up and left.
  QPoint Offset() const { return mOffset; }
  // The part of the host that shows controls (without the bars).
  QRect Viewport() const;
  // Scrolls as little as needed to show the rectangle (host coordinates).
  void EnsureVisible(const QRect &rect);
  // True when the wheel scrolled the panel.
  bool Wheel(QWheelEvent *event);

private:
  void ScrollTo(QPoint offset);
  void PlaceBars();

  QWidget *mHost;
  const QSize mContent;
  QPoint mOffset;
  QScrollBar *mVertical;
  QScrollBar *mHorizontal;
  int mViewWidth = 0;
  int mViewHeight = 0;
};

} // namespace ui
