/*
 * A canvas control. CanvasWidget paints a white background and then the list of lines copied from
 * the model. It forwards each mouse press with its position and whether the right button was used.
 * The Canvas adapter turns those presses into host commits and refreshes the line list on Sync.
 */
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

// Draws what the program recorded on the canvas; tells clicks with their position.
class CanvasWidget final : public QWidget {
public:
  CanvasWidget(QWidget *parent, std::function<void(int, int, bool)> onClick)
      : QWidget(parent), mOnClick(std::move(onClick)) {}
  std::vector<CanvasOp> ops;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // The whole area is cleared on each paint, so ops is the complete picture rather than an
    // increment.
    painter.fillRect(rect(), Qt::white);
    for (const auto &op : ops) {
      painter.setPen(QPen(ToQColor(op.colour), op.width));
      painter.drawLine(op.x1, op.y1, op.x2, op.y2);
    }
  }
  // The panel reports the double click itself; the second press is no click of its own.
  void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
  void mousePressEvent(QMouseEvent *event) override {
    mOnClick(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()),
             event->button() == Qt::RightButton);
  }

private:
  std::function<void(int, int, bool)> mOnClick;
};

class Canvas final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    ControlHost *panel = &host;
    const int number = control.number;
    return new CanvasWidget(host.Surface(), [panel, number](int x, int y, bool right) {
      // data1 is y and data2 is x, so a click at (30, 12) commits data1 12 and data2 30.
      panel->Commit(number, right ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK, y, x);
    });
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    // Only a sync outside a batch copies the lines, so a drawing still being built in a batch is
    // not taken over.
    if (!model.InBatch()) {
      auto *canvas = static_cast<CanvasWidget *>(widget);
      // The ops are assigned into the widget's own vector, and paintEvent reads only that vector.
      canvas->ops = model.CanvasOps();
      canvas->update();
    }
  }
};

} // namespace

const ControlAdapter &CanvasAdapter() {
  return OneOf<Canvas>();
}

} // namespace ui
