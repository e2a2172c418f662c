/*
 * Shared pieces for the control adapters. AdapterFor maps each control kind to its single adapter,
 * and the default Place and TakeValue serve adapters that need nothing special. Helpers convert
 * between Latin-1 strings and QString, turn values into colours and read integer attributes.
 * UserLatin1 checks text the user typed against Latin-1. When a character cannot be held, it tells
 * the user in a popup titled after the panel's outermost window.
 */
#include "platform/ui/controls/control_adapter.h"

#include <QWidget>

#include <utility>

#include "platform/ui/controls/control_kinds.h"
#include "platform/xml/xml_document.h"

namespace ui {

void ControlAdapter::Place(QWidget *widget, const QRect &box) const {
  widget->setGeometry(box);
}

// Controls whose edits reach the model through their signals have nothing to read back, so the
// default does nothing.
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
  // Tab and any value outside the listed kinds leave the switch, so both get the tab adapter.
  return TabAdapter();
}

QString Text(const std::string &latin1) {
  // fromLatin1 maps each byte to the character of the same value, so every byte sequence converts,
  // and the explicit size keeps embedded NULs.
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

std::string Latin1(const QString &text) {
  // toLatin1 turns characters above U+00FF into '?', which is why typed text is checked by
  // UserLatin1 first.
  return text.toLatin1().toStdString();
}

namespace {

// The title of the window that shows the panel: a tab's page or a child panel is inside another's.
std::string WindowTitle(int panel) {
  // Climbs from a tab page to its tab host, or from a child panel to its parent, until no panel is
  // above; depth 16 bounds the climb.
  for (int depth = 0; panel > 0 && depth < 16; ++depth) {
    const int host = TabHostOf(panel).first;
    // When a panel has both, its tab host is taken before its parent panel.
    const int above = host > 0 ? host : ParentPanel(panel);
    if (above <= 0) {
      break;
    }
    panel = above;
  }
  const auto description = DescriptionOf(panel);
  return description ? description->title : std::string();
}

// A password field's text as its field shows it: only the characters that cannot be held are named.
QString Masked(const QString &text) {
  QList<uint> characters = text.toUcs4();
  for (uint &character : characters) {
    // Latin-1 characters become '*', so the message is built only from the characters that could
    // not be held, not the rest of the password.
    character = character <= 0xFF ? '*' : character;
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.data()), characters.size());
}

} // namespace

std::optional<std::string> UserLatin1(const QString &text, int panel, int control, const std::string &where) {
  // EncodeLatin1 is given UTF-8, which is what toStdString produces.
  sk::xml::Latin1Text encoded = sk::xml::EncodeLatin1(text.toStdString());
  if (!encoded.error) {
    return std::move(encoded.latin1);
  }
  const auto model = FindControl(panel, control);
  if (model && IntAttribute(*model, ATTR_PASSWORD_MODE, 0) != 0) {
    // In password mode the text is encoded again from the masked form, and the error is built from
    // that.
    encoded = sk::xml::EncodeLatin1(Masked(text).toStdString());
  }
  const auto description = ControlDescriptionOf(panel, control);
  std::string field = description ? description->label : std::string();
  if (!where.empty()) {
    // Example: label "Name" and where "row 2" put "Name row 2: " before the message.
    field += field.empty() ? where : " " + where;
  }
  MessagePopup(WindowTitle(panel),
               (field.empty() ? "" : field + ": ") + encoded.error->Latin1Message() + "\n");
  return std::nullopt;
}

QColor ToQColor(int64_t rgb) {
  // Only the low 24 bits count, so 0x1FF0000 is red, and fromRgb makes the colour opaque.
  return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

int IntAttribute(const ControlModel &model, int attribute, int fallback) {
  const auto value = model.GetAttribute(attribute);
  return value ? static_cast<int>(ValueAsInt(*value)) : fallback;
}

bool Indicator(const ControlModel &model) {
  // A control without a mode attribute counts as hot and takes input.
  return IntAttribute(model, ATTR_CTRL_MODE, CTRL_MODE_HOT) == CTRL_MODE_INDICATOR;
}

} // namespace ui
