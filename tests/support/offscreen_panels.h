#pragma once
// Panels of the window as tests on Qt's offscreen platform drive them, in the test's own thread.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/panel_widget.h"
#include "platform/ui/runtime/ui.h"

namespace sk::test {

// Turns the event loop a few rounds, so that what the test just did is shown and delivered.
inline void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// The widget of a panel's control, or nullptr when it is not of that type.
template <typename T> T *Widget(int panel, int control) {
  auto *view = dynamic_cast<ui::PanelWidget *>(ui::ViewOf(panel));
  return view == nullptr ? nullptr : dynamic_cast<T *>(view->ControlWidget(control));
}

// The left button pressed and released on the widget's centre.
inline void Click(QWidget *target) {
  const QPointF centre(target->width() / 2.0, target->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

} // namespace sk::test
