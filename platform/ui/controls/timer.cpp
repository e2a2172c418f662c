/*
 * Ticks by committing a timer event for its control at the model's interval in seconds. The timer
 * lives in a hidden holder widget, which Sync finds by name. Sync stops the timer while it is
 * disabled or dimmed.
 */
#include <QTimer>
#include <QWidget>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

// A hidden widget that holds the timer, so that the timer goes with its panel.
class Timer final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    auto *holder = new QWidget(host.Surface());
    holder->hide();
    auto *timer = new QTimer(holder);
    // Sync looks the timer up by this exact name.
    timer->setObjectName("timer");
    ControlHost *panel = &host;
    const int number = control.number;
    QObject::connect(timer, &QTimer::timeout, host.Surface(),
                     [panel, number] { panel->Commit(number, EVENT_TIMER_TICK); });
    return holder;
  }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    auto *timer = widget->findChild<QTimer *>("timer");
    const auto interval = model.GetAttribute(ATTR_INTERVAL);
    // Seconds become milliseconds: an interval of 0.25 gives 250 ms. With no interval attribute,
    // the timer ticks once a second.
    timer->setInterval(static_cast<int>((interval ? ValueAsDouble(*interval) : 1.0) * 1000.0));
    const bool enabled = IntAttribute(model, ATTR_ENABLED, 1) != 0 && !state.dimmed;
    // A running timer is left alone because QTimer::start restarts the countdown, so starting it
    // on every sync would push its next tick back.
    if (enabled && !timer->isActive()) {
      timer->start();
    } else if (!enabled) {
      timer->stop();
    }
  }
};

} // namespace

const ControlAdapter &TimerAdapter() {
  return OneOf<Timer>();
}

} // namespace ui
