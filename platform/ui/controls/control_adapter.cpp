#include "platform/ui/controls/control_adapter.h"

#include <QWidget>

#include "platform/ui/controls/control_kinds.h"

namespace ui {

void ControlAdapter::Place(QWidget *widget, const QRect &box) const {
  widget->setGeometry(box);
}

void ControlAdapter::TakeValue(QWidget *, ControlModel &) const {}

const ControlAdapter &AdapterFor(ControlKind kind) {
  switch (kind) {
  case ControlKind::Command:
    return CommandAdapter();
  case ControlKind::Toggle:
    return ToggleAdapter();
  case ControlKind::Led:
    return LedAdapter();
  case ControlKind::Numeric:
    return NumericAdapter();
  case ControlKind::String:
    return StringAdapter();
  case ControlKind::TextBox:
    return TextBoxAdapter();
  case ControlKind::TextMessage:
    return TextMessageAdapter();
  case ControlKind::Ring:
    return RingAdapter();
  case ControlKind::Table:
    return TableAdapter();
  case ControlKind::ProgressBar:
    return ProgressBarAdapter();
  case ControlKind::Picture:
    return PictureAdapter();
  case ControlKind::Canvas:
    return CanvasAdapter();
  case ControlKind::Timer:
    return TimerAdapter();
  case ControlKind::Frame:
    return FrameAdapter();
  case ControlKind::Tab:
    break;
  }
  return TabAdapter();
}

QString Text(const std::string &latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

std::string Latin1(const QString &text) {
  return text.toLatin1().toStdString();
}

QColor ToQColor(int64_t rgb) {
  return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

int IntAttribute(const ControlModel &model, int attribute, int fallback) {
  const auto value = model.GetAttribute(attribute);
  return value ? static_cast<int>(ValueAsInt(*value)) : fallback;
}

bool Indicator(const ControlModel &model) {
  return IntAttribute(model, ATTR_CTRL_MODE, CTRL_MODE_HOT) == CTRL_MODE_INDICATOR;
}

} // namespace ui
