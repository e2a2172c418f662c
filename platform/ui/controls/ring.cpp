/*
 * Shows the model's items in a drop-down list. A choice by the user writes the chosen index into
 * the model, then commits a value-changed event and then a commit event. Sync reloads the entries
 * only when their labels differ from the model's, sets the current entry and, for an indicator,
 * stops mouse input.
 */
#include <QComboBox>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

class Ring final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *combo = new QComboBox(host.Surface());
    ControlHost *panel = &host;
    const int number = control.number;
    // activated fires only for a choice made by the user, not for Sync's setCurrentIndex, so a
    // refresh raises no events.
    QObject::connect(combo, &QComboBox::activated, host.Surface(), [panel, number](int index) {
      if (auto model = FindControl(panel->Panel(), number)) {
        model->SetIndex(index);
      }
      panel->Commit(number, EVENT_VAL_CHANGED);
      panel->Commit(number, EVENT_COMMIT);
    });
    return combo;
  }
  bool Captioned() const override { return true; }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &) const override {
    auto *combo = static_cast<QComboBox *>(widget);
    const auto items = model.Items();
    // The list is rebuilt only when its count or any label differs, so an unchanged list keeps its
    // entries through each refresh.
    bool same = combo->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < combo->count(); ++i) {
      same = combo->itemText(i) == Text(items[static_cast<size_t>(i)].label);
    }
    if (!same) {
      combo->clear();
      for (const auto &item : items) {
        combo->addItem(Text(item.label));
      }
    }
    combo->setCurrentIndex(model.GetIndex());
    combo->setAttribute(Qt::WA_TransparentForMouseEvents, Indicator(model));
  }
};

} // namespace

const ControlAdapter &RingAdapter() {
  return OneOf<Ring>();
}

} // namespace ui
