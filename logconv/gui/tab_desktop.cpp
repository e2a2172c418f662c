/*
 * Desktop services for the conversion tab through Qt: the Esc question box, opening a folder in
 * the file manager, and the wait cursor. Each call first checks that a QApplication exists.
 * Without one it returns a fixed result (Cancel, false, or nothing), so runs without a window can
 * still call them.
 */
#include "logconv/gui/tab_desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "platform/ui/message_box_width.h"

namespace sk::logconv::desktop {
namespace {

QApplication *Application() {
  return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// The question opens centred over the program's window, not at a corner of the screen.
QWidget *DialogOwner() {
  // Prefers the active window, then the first visible top-level window without a parent. Null
  // leaves the box unowned.
  if (QWidget *active = QApplication::activeWindow()) {
    return active;
  }
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->parentWidget() == nullptr) {
      return window;
    }
  }
  return nullptr;
}

} // namespace

CancelAnswer AskCancelQuestion(const std::string &text, bool withCancel) {
  if (Application() == nullptr) {
    return CancelAnswer::Cancel;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) {
    buttons |= QMessageBox::Cancel;
  }
  // Enter and Esc keep the run going: reading goes on (Cancel), saving goes on (Yes).
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kCancelTitle),
                  QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), buttons,
                  DialogOwner());
  // With Cancel offered, Enter and Esc pick Cancel; without it they pick Yes.
  const QMessageBox::StandardButton keep = withCancel ? QMessageBox::Cancel : QMessageBox::Yes;
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  ui::WideEnoughForItsTitle(box);
  const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  if (answer == QMessageBox::Yes) {
    return CancelAnswer::Yes;
  }
  // Any result other than Yes or No maps to Cancel.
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
    // Qt stacks override cursors, so each call with true needs one matching call with false.
    QApplication::restoreOverrideCursor();
  }
}

} // namespace sk::logconv::desktop
