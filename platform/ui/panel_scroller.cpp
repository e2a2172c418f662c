/*
 * Scrolls the host without putting its controls into another widget: ScrollTo moves each direct
 * child of the host by the change of offset, except the two scroll bars, which PlaceBars keeps at
 * the right and bottom of the viewport. Update works out which bars are needed and their ranges
 * after a resize and clamps the offset into them. A bar's valueChanged feeds ScrollTo, and
 * ScrollTo sets the bars back; the loop ends because an unchanged offset returns at once.
 * EnsureVisible calls ScrollTo directly, and Wheel reaches it through a bar's value.
 */
#include "platform/ui/panel_scroller.h"

#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace ui {
namespace {
constexpr int kMargin = 8; // room around a control scrolled into view
}

// The scroller and both bars are QObject children of the host, so they are deleted with it.
PanelScroller::PanelScroller(QWidget *host, QSize content)
    : QObject(host), mHost(host), mContent(content), mVertical(new QScrollBar(Qt::Vertical, host)),
      mHorizontal(new QScrollBar(Qt::Horizontal, host)) {
  mVertical->setObjectName("panelScrollVertical");
  mHorizontal->setObjectName("panelScrollHorizontal");
  for (QScrollBar *bar : {mVertical, mHorizontal}) {
    bar->hide();
    bar->setSingleStep(20);
    bar->setAutoFillBackground(true);
  }
  // The other coordinate comes from mOffset, so moving one bar keeps the offset in the other
  // direction.
  connect(mVertical, &QScrollBar::valueChanged, this, [this](int y) { ScrollTo(QPoint(mOffset.x(), y)); });
  connect(mHorizontal, &QScrollBar::valueChanged, this, [this](int x) { ScrollTo(QPoint(x, mOffset.y())); });
}

void PanelScroller::Update() {
  const int extent = mHost->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mVertical);
  int width = mHost->width();
  int height = mHost->height();
  bool vertical = height < mContent.height();
  bool horizontal = false;
  // Each bar takes room from the other direction.
  for (int pass = 0; pass < 2; ++pass) {
    width = mHost->width() - (vertical ? extent : 0);
    horizontal = width < mContent.width();
    height = mHost->height() - (horizontal ? extent : 0);
    vertical = height < mContent.height();
  }
  // Recomputed so the width follows the vertical decision of the last pass.
  width = mHost->width() - (vertical ? extent : 0);
  mViewWidth = std::max(width, 0);
  mViewHeight = std::max(height, 0);
  mVertical->setRange(0, std::max(0, mContent.height() - mViewHeight));
  mVertical->setPageStep(std::max(mViewHeight, 1));
  mHorizontal->setRange(0, std::max(0, mContent.width() - mViewWidth));
  mHorizontal->setPageStep(std::max(mViewWidth, 1));
  mVertical->setVisible(vertical);
  mHorizontal->setVisible(horizontal);
  // Clamping pulls the offset back into the new ranges when the host has grown.
  ScrollTo(QPoint(std::clamp(mOffset.x(), 0, mHorizontal->maximum()),
                  std::clamp(mOffset.y(), 0, mVertical->maximum())));
  PlaceBars();
}

QRect PanelScroller::Viewport() const {
  return QRect(0, 0, mViewWidth, mViewHeight);
}

void PanelScroller::ScrollTo(QPoint offset) {
  // delta is the old offset minus the new one: scrolling down by 20 moves each child up by 20.
  const QPoint delta = mOffset - offset;
  if (delta.isNull()) {
    return;
  }
  mOffset = offset;
  for (QWidget *child : mHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (child != mVertical && child != mHorizontal) {
      child->move(child->pos() + delta);
    }
  }
  // Setting a bar emits valueChanged back into ScrollTo, which returns at once because mOffset
  // already equals offset.
  mVertical->setValue(offset.y());
  mHorizontal->setValue(offset.x());
  PlaceBars();
  mHost->update();
}

void PanelScroller::PlaceBars() {
  const int extent = mHost->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mVertical);
  mVertical->setGeometry(mViewWidth, 0, extent, mViewHeight);
  mHorizontal->setGeometry(0, mViewHeight, mViewWidth, extent);
  mVertical->raise();
  mHorizontal->raise();
}

void PanelScroller::EnsureVisible(const QRect &rect) {
  const QRect view = Viewport();
  // Nothing happens with an empty viewport or a rectangle already fully shown.
  if (view.isEmpty() || view.contains(rect)) {
    return;
  }
  QPoint offset = mOffset;
  // Example: a view with bottom 199 and a rectangle with bottom 269 move the offset down by 269 +
  // 8 - 199 = 78.
  if (rect.bottom() + kMargin > view.bottom()) {
    offset.ry() += rect.bottom() + kMargin - view.bottom();
  }
  if (rect.top() - kMargin < view.top()) {
    offset.ry() += rect.top() - kMargin - view.top();
  }
  if (rect.right() + kMargin > view.right()) {
    offset.rx() += rect.right() + kMargin - view.right();
  }
  if (rect.left() - kMargin < view.left()) {
    offset.rx() += rect.left() - kMargin - view.left();
  }
  ScrollTo(QPoint(std::clamp(offset.x(), 0, mHorizontal->maximum()),
                  std::clamp(offset.y(), 0, mVertical->maximum())));
}

bool PanelScroller::Wheel(QWheelEvent *event) {
  // The vertical bar takes the wheel when it is shown; otherwise the horizontal bar takes vertical
  // wheel turns too.
  QScrollBar *bar = mVertical->isVisible() ? mVertical : mHorizontal->isVisible() ? mHorizontal : nullptr;
  if (bar == nullptr) {
    return false;
  }
  const QPoint delta = event->angleDelta();
  // A standard notch of 120 units gives 3 steps, 60 pixels at a single step of 20; under 40 units
  // gives none but still counts as handled, and setValue keeps the value within range.
  const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 40;
  bar->setValue(bar->value() - steps * bar->singleStep());
  return true;
}

} // namespace ui
