/*
 * Adapters for push buttons and check boxes. Each creates its Qt widget on the host's surface and
 * connects the widget's signals to the host's Commit together with the control's number. Sync
 * copies the label and value from the model back into the widget. The lambdas capture the host
 * pointer and the number rather than the widget, and use the surface as their context object, so
 * Qt drops them with the surface.
 */
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

class Command final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *button = new QPushButton(Text(control.label), host.Surface());
    ControlHost *panel = &host;
    const int number = control.number;
    // pressed reports the press as a left click; clicked, which Qt emits only when the button is
    // released over itself, reports the commit.
    QObject::connect(button, &QPushButton::pressed, host.Surface(),
                     [panel, number] { panel->Commit(number, EVENT_LEFT_CLICK); });
    QObject::connect(button, &QPushButton::clicked, host.Surface(),
                     [panel, number] { panel->Commit(number, EVENT_COMMIT); });
    // Released with the mouse button still down: the pointer was dragged off the button.
    QObject::connect(button, &QPushButton::released, host.Surface(), [panel, number] {
      if ((QGuiApplication::mouseButtons() & Qt::LeftButton) != 0) {
        panel->Commit(number, EVENT_LEFT_CLICK_UP);
      }
    });
    return button;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    // The label changes only when the model holds a label attribute; otherwise the one given at
    // creation stays.
    if (const auto label = model.GetAttribute(ATTR_LABEL_TEXT)) {
      static_cast<QPushButton *>(widget)->setText(Text(ValueAsText(*label)));
    }
  }
};

class Toggle final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *check = new QCheckBox(Text(control.label), host.Surface());
    ControlHost *panel = &host;
    const int number = control.number;
    QObject::connect(check, &QCheckBox::toggled, host.Surface(), [panel, number](bool on) {
      // setChecked in Sync emits toggled too, and Syncing filters that out so a program change is
      // not echoed back as a user event.
      if (panel->Syncing()) {
        return;
      }
      if (auto model = FindControl(panel->Panel(), number)) {
        // The model is updated before the events, so the program sees the new value when it
        // handles them.
        model->SetValue(int64_t{on ? 1 : 0});
      }
      panel->Commit(number, EVENT_VAL_CHANGED);
      panel->Commit(number, EVENT_COMMIT);
    });
    return check;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *check = static_cast<QCheckBox *>(widget);
    check->setChecked(ValueAsInt(model.GetValue()) != 0);
    if (const auto label = model.GetAttribute(ATTR_LABEL_TEXT)) {
      check->setText(Text(ValueAsText(*label)));
    }
    // An indicator ignores the mouse entirely, so the user cannot toggle the value it shows.
    check->setAttribute(Qt::WA_TransparentForMouseEvents, Indicator(model));
  }
};

} // namespace

const ControlAdapter &CommandAdapter() {
  return OneOf<Command>();
}

const ControlAdapter &ToggleAdapter() {
  return OneOf<Toggle>();
}

} // namespace ui
