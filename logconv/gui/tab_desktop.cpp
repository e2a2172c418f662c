#include "logconv/gui/tab_desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace sk::logconv::desktop {
namespace {

QApplication *Application() {
  return qobject_cast<QApplication *>(QCoreApplication::instance());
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

} // namespace sk::logconv::desktop
