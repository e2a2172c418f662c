#include "logconv/gui/tab_desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "platform/ui/runtime/ui.h"

namespace sk::logconv::desktop {
namespace {

QApplication *Application() {
  return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// Sees every input event of the application; acts on those of the tab's window.
class PanelInputRouter final : public QObject {
public:
  // Goes with the panel's widget.
  PanelInputRouter(int panel, QWidget *panelWidget)
      : QObject(panelWidget), panel_(panel), widget_(panelWidget) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *target = qobject_cast<QWidget *>(watched);
    if (target == nullptr || widget_.isNull()) {
      return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
      return OnKey(target, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return OnPress(target, static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease: {
      const bool swallow = swallowedPress_ && Inside(target);
      swallowedPress_ = false;
      return swallow;
    }
    default:
      return false;
    }
  }

private:
  bool Inside(const QWidget *target) const { return target == widget_ || widget_->isAncestorOf(target); }

  bool OnKey(QWidget *target, QKeyEvent *key) {
    // A key event that the widget leaves climbs to its parents: act on it once, where it arrived.
    const bool climbing = key == lastKey_ && !lastTarget_.isNull() && target != lastTarget_ &&
                          target->isAncestorOf(lastTarget_);
    lastKey_ = key;
    lastTarget_ = target;
    if (climbing) {
      return false;
    }
    const bool escape = key->key() == Qt::Key_Escape;
    // Esc counts anywhere in the tab's window while the tab is shown; other keys only on the tab.
    if (!widget_->isVisible() || !(Inside(target) || (escape && widget_->window()->isAncestorOf(target)))) {
      return false;
    }
    const int code = escape ? VAL_ESC_VKEY : key->key();
    return ui::DispatchPanelEvent(panel_, EVENT_KEYPRESS, code, 0) == 1 && !escape;
  }

  bool OnPress(QWidget *target, QMouseEvent *mouse) {
    // The panel's own background reports its clicks itself.
    if (target == widget_ || !Inside(target) || mouse->button() != Qt::LeftButton) {
      return false;
    }
    swallowedPress_ = ui::DispatchPanelEvent(panel_, ui::EVENT_LEFT_CLICK, 0, 0) == 1;
    return swallowedPress_;
  }

  const int panel_;
  QPointer<QWidget> widget_;
  const QKeyEvent *lastKey_ = nullptr;
  QPointer<QWidget> lastTarget_;
  bool swallowedPress_ = false;
};

} // namespace

CancelAnswer AskCancelQuestion(const std::string &text, bool withCancel) {
  if (Application() == nullptr) {
    return CancelAnswer::Cancel;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) {
    buttons |= QMessageBox::Cancel;
  }
  const auto answer = QMessageBox::question(
      nullptr, QString::fromLatin1(kCancelTitle),
      QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), buttons, QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) {
    return CancelAnswer::Yes;
  }
  return answer == QMessageBox::No ? CancelAnswer::No : CancelAnswer::Cancel;
}

bool OpenFolder(const std::string &folder) {
  if (Application() == nullptr) {
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(folder.c_str())));
}

void SetBusyCursor(bool busy) {
  if (Application() == nullptr) {
    return;
  }
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void RouteInputToPanel(int panel) {
  QApplication *application = Application();
  auto *widget = dynamic_cast<QWidget *>(ui::ViewOf(panel));
  if (application == nullptr || widget == nullptr) {
    return;
  }
  application->installEventFilter(new PanelInputRouter(panel, widget));
}

} // namespace sk::logconv::desktop
