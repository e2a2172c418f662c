/*
 * Adapters for the value fields: numeric spin boxes (optionally hexadecimal), single-line strings,
 * multi-line text boxes and read-only messages. User edits flow from Qt signals into the model and
 * then to the host's Commit. Where called, MarkEdited tells the host that the user changed the
 * field. Sync copies the model back, and the numeric and string fields skip this while state
 * reports the field as being edited. String and TextBox refuse text that Latin-1 cannot hold:
 * UserLatin1 has already told the user, and the field is put back to the model's value.
 */
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QValidator>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

// A whole number shown and typed in upper-case hexadecimal, at least three digits, as parameter
// numbers are written.
class HexSpinBox final : public QDoubleSpinBox {
public:
  using QDoubleSpinBox::QDoubleSpinBox;

protected:
  QString textFromValue(double value) const override {
    // Example: 42 shows as "02A"; any fraction is dropped by the cast.
    return QString("%1").arg(static_cast<qlonglong>(value), 3, 16, QChar('0')).toUpper();
  }
  double valueFromText(const QString &text) const override {
    // Text that is not hexadecimal parses as 0.
    return static_cast<double>(text.toLongLong(nullptr, 16));
  }
  QValidator::State validate(QString &text, int &) const override {
    if (text.isEmpty()) {
      // Empty text is Intermediate so the user can clear the field and type a new value.
      return QValidator::Intermediate;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 16);
    if (!ok) {
      return QValidator::Invalid;
    }
    // An out-of-range number is Intermediate, not Invalid, so typing can pass through it on the
    // way to a valid value, e.g. "1" before "1FF" with a minimum of 0x100.
    return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
  }
};

bool Hexadecimal(const ControlDescription &control) {
  const auto format = control.attributes.find("format");
  // Only the exact lower-case value "hex" selects hexadecimal.
  return format != control.attributes.end() && format->second == "hex";
}

class Numeric final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    QDoubleSpinBox *spin =
        Hexadecimal(control) ? new HexSpinBox(host.Surface()) : new QDoubleSpinBox(host.Surface());
    // Until the first Sync narrows it, the range covers every finite double.
    spin->setRange(-DBL_MAX, DBL_MAX);
    // With keyboard tracking, each typed character emits valueChanged, so the model follows typing
    // rather than waiting for Return or for focus to leave.
    spin->setKeyboardTracking(true);
    ControlHost *panel = &host;
    const int number = control.number;
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, host.Surface(), [panel, number](double value) {
      if (panel->Syncing()) {
        return;
      }
      // The field is marked edited before the commit, so it already counts as edited when the
      // program hears of the change.
      panel->MarkEdited(number);
      if (auto model = FindControl(panel->Panel(), number)) {
        model->SetValue(value);
      }
      panel->Commit(number, EVENT_VAL_CHANGED);
    });
    // Return is caught on the spin box's inner line edit, and CommitEdit finishes the edit.
    QObject::connect(spin->findChild<QLineEdit *>(), &QLineEdit::returnPressed, host.Surface(),
                     [panel, number] { panel->CommitEdit(number); });
    host.WatchFocus(spin, number);
    return spin;
  }
  bool Captioned() const override { return true; }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    auto *spin = static_cast<QDoubleSpinBox *>(widget);
    spin->setDecimals(IntAttribute(model, ATTR_PRECISION, 0));
    const auto min = model.GetAttribute(ATTR_MIN_VALUE);
    const auto max = model.GetAttribute(ATTR_MAX_VALUE);
    // Without min or max attributes the range is plus or minus 1e15, and setRange may clamp the
    // current value into the new range.
    spin->setRange(min ? ValueAsDouble(*min) : -1e15, max ? ValueAsDouble(*max) : 1e15);
    spin->setReadOnly(Indicator(model));
    spin->setButtonSymbols(Indicator(model) ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    const double value = ValueAsDouble(model.GetValue());
    // Exact comparison skips a setValue that would only re-emit the same value, and a field being
    // edited keeps its text.
    if (!state.beingEdited && spin->value() != value) {
      spin->setValue(value);
    }
    // The style sheet is set only when it differs, since setting it restyles the widget.
    if (spin->styleSheet() != state.style) {
      spin->setStyleSheet(state.style);
    }
  }
  void TakeValue(QWidget *widget, ControlModel &model) const override {
    auto *spin = static_cast<QDoubleSpinBox *>(widget);
    // interpretText takes in text typed but not yet parsed into value(), so the model gets what
    // the field shows.
    spin->interpretText();
    model.SetValue(spin->value());
  }
};

class String final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *edit = new QLineEdit(host.Surface());
    ControlHost *panel = &host;
    const int number = control.number;
    QObject::connect(
        edit, &QLineEdit::textEdited, host.Surface(), [panel, number, edit](const QString &text) {
          auto model = FindControl(panel->Panel(), number);
          const std::optional<std::string> latin1 = UserLatin1(text, panel->Panel(), number);
          if (!latin1) {
            // Back to the value the program has; the cursor stays where the refused text began.
            const QString kept = model ? Text(ValueAsText(model->GetValue())) : QString();
            // Example: kept is "ab", and pasting "xyz" at 1 gives "axyzb" with the cursor at 4; 4
            // - (5 - 2) = 1, where the paste began.
            const auto cursor = edit->cursorPosition() - (text.size() - kept.size());
            edit->setText(kept);
            // The result is clamped because the difference can fall outside the restored text.
            edit->setCursorPosition(static_cast<int>(std::clamp<qsizetype>(cursor, 0, kept.size())));
            return;
          }
          panel->MarkEdited(number);
          if (model) {
            model->SetValue(*latin1);
          }
          panel->Commit(number, EVENT_VAL_CHANGED);
        });
    QObject::connect(edit, &QLineEdit::returnPressed, host.Surface(),
                     [panel, number] { panel->CommitEdit(number); });
    host.WatchFocus(edit, number);
    return edit;
  }
  bool Captioned() const override { return true; }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    auto *edit = static_cast<QLineEdit *>(widget);
    const QString text = Text(ValueAsText(model.GetValue()));
    if (!state.beingEdited && edit->text() != text) {
      edit->setText(text);
    }
    // 32767 is also QLineEdit's own default maximum length.
    edit->setMaxLength(IntAttribute(model, ATTR_MAX_LENGTH, 32767));
    edit->setEchoMode(IntAttribute(model, ATTR_PASSWORD_MODE, 0) != 0 ? QLineEdit::Password
                                                                      : QLineEdit::Normal);
    edit->setReadOnly(Indicator(model));
    if (edit->styleSheet() != state.style) {
      edit->setStyleSheet(state.style);
    }
  }
  void TakeValue(QWidget *widget, ControlModel &model) const override {
    // Latin1 turns any character above U+00FF into '?'; each user edit has already passed
    // UserLatin1.
    model.SetValue(Latin1(static_cast<QLineEdit *>(widget)->text()));
  }
};

class TextBox final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *text = new QPlainTextEdit(host.Surface());
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    ControlHost *panel = &host;
    const int number = control.number;
    // textChanged fires for setPlainText too, hence the Syncing check.
    QObject::connect(text, &QPlainTextEdit::textChanged, host.Surface(), [panel, number, text] {
      if (panel->Syncing()) {
        return;
      }
      auto model = FindControl(panel->Panel(), number);
      const std::optional<std::string> latin1 = UserLatin1(text->toPlainText(), panel->Panel(), number);
      if (!latin1) {
        // Signals are blocked while restoring, so the restore does not re-enter this handler.
        const QSignalBlocker quiet(text);
        text->setPlainText(model ? Text(ValueAsText(model->GetValue())) : QString());
        // The cursor goes to the end, as in Sync, because its old position may not exist in the
        // restored text.
        text->moveCursor(QTextCursor::End);
        return;
      }
      if (model) {
        model->SetValue(*latin1);
      }
      panel->Commit(number, EVENT_VAL_CHANGED);
    });
    return text;
  }
  bool Captioned() const override { return true; }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    auto *text = static_cast<QPlainTextEdit *>(widget);
    const QString content = Text(ValueAsText(model.GetValue()));
    // The text is replaced only when it differs, and beingEdited is not consulted, so a program
    // value replaces even text being typed.
    if (text->toPlainText() != content) {
      text->setPlainText(content);
      text->moveCursor(QTextCursor::End);
    }
    text->setReadOnly(Indicator(model));
    text->setStyleSheet(state.style);
  }
};

class TextMessage final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &, ControlHost &host) const override {
    auto *label = new QLabel(host.Surface());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    auto *label = static_cast<QLabel *>(widget);
    // A message only shows a value, so its text and style are set again on every refresh.
    label->setText(Text(ValueAsText(model.GetValue())));
    label->setStyleSheet(state.style);
  }
};

} // namespace

const ControlAdapter &NumericAdapter() {
  return OneOf<Numeric>();
}

const ControlAdapter &StringAdapter() {
  return OneOf<String>();
}

const ControlAdapter &TextBoxAdapter() {
  return OneOf<TextBox>();
}

const ControlAdapter &TextMessageAdapter() {
  return OneOf<TextMessage>();
}

} // namespace ui
