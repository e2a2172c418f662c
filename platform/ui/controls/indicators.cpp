#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

// The colour a progress bar fills with.
constexpr int kProgressFill = VAL_DK_GREEN;

// A lamp: a filled circle in the on or off colour.
class LedWidget final : public QWidget {
public:
  using QWidget::QWidget;
  bool on = false;
  QColor onColour = Qt::green;
  QColor offColour = QColor(0x30, 0x50, 0x30);

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 2;
    painter.setBrush(on ? onColour : offColour);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawEllipse(1, 1, side, side);
  }
};

class Led final : public ControlAdapter {
public:
  // The lamp is as wide as it is high; its label stands to its right.
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    const QRect box(control.x, control.y, std::max(control.width, 10), std::max(control.height, 10));
    auto *led = new LedWidget(host.Surface());
    led->setGeometry(box.x(), box.y(), box.height(), box.height());
    auto *label = new QLabel(Text(control.label), host.Surface());
    label->setGeometry(box.x() + box.height() + 4, box.y(), std::max(box.width() - box.height() - 4, 40),
                       box.height());
    host.AddCaption(control.number, label);
    return led;
  }
  void Place(QWidget *, const QRect &) const override {}
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *led = static_cast<LedWidget *>(widget);
    led->on = ValueAsInt(model.GetValue()) != 0;
    led->onColour = ToQColor(IntAttribute(model, ATTR_ON_COLOR, VAL_GREEN));
    led->offColour = ToQColor(IntAttribute(model, ATTR_OFF_COLOR, 0x305030));
    led->update();
  }
};

// Its text in dark ink over the empty part and in light ink over the fill, so that it stays readable
// wherever the fill has come to.
class ReadableProgressBar final : public QProgressBar {
public:
  using QProgressBar::QProgressBar;

protected:
  void paintEvent(QPaintEvent *event) override {
    QProgressBar::paintEvent(event); // the bar without its text
    QPainter painter(this);
    if (!painter.isActive()) {
      return;
    }
    const int span = std::max(1, maximum() - minimum());
    const int filled = width() * std::clamp(value() - minimum(), 0, span) / span;
    const QString label = text();
    painter.setClipRect(QRect(filled, 0, width() - filled, height()));
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, label);
    painter.setClipRect(QRect(0, 0, filled, height()));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, label);
  }
};

class ProgressBar final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &, ControlHost &host) const override {
    auto *bar = new ReadableProgressBar(host.Surface());
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    return bar;
  }
  bool Captioned() const override { return true; }
  // The bar's background shows past its value; painted in the fill colour, the bar is full (a
  // finished transfer), whatever its value.
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *bar = static_cast<QProgressBar *>(widget);
    const auto background = model.GetAttribute(ATTR_TEXT_BGCOLOR);
    const bool full = background && (ValueAsInt(*background) & 0xFFFFFF) == kProgressFill;
    bar->setValue(full ? bar->maximum()
                       : std::clamp(static_cast<int>(ValueAsInt(model.GetValue())), 0, bar->maximum()));
    bar->setStyleSheet(
        background ? QString("QProgressBar { background-color: %1; border: 1px solid gray; "
                             "text-align: center; } QProgressBar::chunk { background-color: %2; }")
                         .arg(ToQColor(ValueAsInt(*background)).name(), ToQColor(kProgressFill).name())
                   : QString());
  }
};

class Picture final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &, ControlHost &host) const override {
    auto *picture = new QLabel(host.Surface());
    picture->setScaledContents(true);
    return picture;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *picture = static_cast<QLabel *>(widget);
    const std::string path = FindResourceFile(ValueAsText(model.GetValue()));
    picture->setPixmap(path.empty() ? QPixmap() : QPixmap(QString::fromLocal8Bit(path.c_str())));
  }
};

} // namespace

const ControlAdapter &LedAdapter() {
  return OneOf<Led>();
}

const ControlAdapter &ProgressBarAdapter() {
  return OneOf<ProgressBar>();
}

const ControlAdapter &PictureAdapter() {
  return OneOf<Picture>();
}

} // namespace ui
