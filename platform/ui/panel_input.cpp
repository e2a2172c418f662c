#include "platform/ui/panel_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "platform/ui/key_codes.h"
#include "platform/ui/runtime/ui.h"

namespace ui {
namespace {

const QString kRouterName = QStringLiteral("ui::PanelInputRouter");

// Sees every input event of the application, as it must to come before the widgets; acts on those of
// its panel's window.
class PanelInputRouter final : public QObject {
public:
  // Goes with the panel's widget.
  PanelInputRouter(int panel, QWidget *panelWidget)
      : QObject(panelWidget), mPanel(panel), mWidget(panelWidget) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *target = qobject_cast<QWidget *>(watched);
    if (target == nullptr || mWidget.isNull()) {
      return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
      return OnKey(target, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return OnPress(target, static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease: {
      const bool swallow = mSwallowedPress && Inside(target);
      mSwallowedPress = false;
      return swallow;
    }
    default:
      return false;
    }
  }

private:
  bool Inside(const QWidget *target) const { return target == mWidget || mWidget->isAncestorOf(target); }

  bool OnKey(QWidget *target, QKeyEvent *key) {
    // A key event that the widget leaves climbs to its parents: act on it once, where it arrived.
    const bool climbing = key == mLastKey && !mLastTarget.isNull() && target != mLastTarget &&
                          target->isAncestorOf(mLastTarget);
    mLastKey = key;
    mLastTarget = target;
    if (climbing) {
      return false;
    }
    const bool escape = key->key() == Qt::Key_Escape;
    // A tab page is part of a larger window: Esc anywhere in it counts while the page is shown.
    if (!mWidget->isVisible() || !(Inside(target) || (escape && mWidget->window()->isAncestorOf(target)))) {
      return false;
    }
    const bool swallow = DispatchPanelEvent(mPanel, EVENT_KEYPRESS, KeyCodeOf(*key), 0) == 1 && !escape;
    // Keys typed while the callback ran (the answer to a question it asked) must not make this key,
    // when it climbs on, look like a new one.
    mLastKey = key;
    mLastTarget = target;
    return swallow;
  }

  bool OnPress(QWidget *target, QMouseEvent *mouse) {
    // The panel's own background reports its clicks itself.
    if (target == mWidget || !Inside(target) || mouse->button() != Qt::LeftButton) {
      return false;
    }
    mSwallowedPress = DispatchPanelEvent(mPanel, EVENT_LEFT_CLICK, 0, 0) == 1;
    return mSwallowedPress;
  }

  const int mPanel;
  QPointer<QWidget> mWidget;
  const QKeyEvent *mLastKey = nullptr;
  QPointer<QWidget> mLastTarget;
  bool mSwallowedPress = false;
};

} // namespace

bool DeliverInputToPanel(int panel) {
  auto *widget = dynamic_cast<QWidget *>(ViewOf(panel));
  if (qApp == nullptr || widget == nullptr) {
    return false;
  }
  if (widget->findChild<QObject *>(kRouterName, Qt::FindDirectChildrenOnly) == nullptr) {
    auto *router = new PanelInputRouter(panel, widget); // owned by the widget
    router->setObjectName(kRouterName);
    qApp->installEventFilter(router);
  }
  return true;
}

} // namespace ui
