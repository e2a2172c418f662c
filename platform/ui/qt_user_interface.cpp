/*
 * Connects the runtime's window hooks to Qt Widgets. The constructor makes the QApplication, then
 * installs the thread hooks, a view factory that builds a PanelWidget for each panel, the popup
 * backend and the loop backend. The destructor removes them before the loop and the application
 * go. ShowPopup runs message, confirm and file dialogs modally over the window found by
 * ActiveWindow. SavePanelImage grabs a panel's widget on the window thread, posting there from
 * other threads and waiting.
 */
#include "platform/ui/qt_user_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <future>

#include "platform/ui/file_types.h"
#include "platform/ui/message_box_width.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_message_loop.h"
#include "platform/ui/runtime/ui.h"

namespace ui {
namespace {

// Each byte of the program's string becomes one character.
QString Text(const std::string &latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

// The window a dialog belongs to, so that it opens centred over it: the active one, else (a message
// while another program has the focus) the main window.
QWidget *ActiveWindow() {
  // A modal dialog comes first, so a popup opened while it is up is parented to it.
  if (QWidget *active = QApplication::activeModalWidget()) {
    return active;
  }
  if (QWidget *active = QApplication::activeWindow()) {
    return active;
  }
  for (QWidget *window : QApplication::topLevelWidgets()) {
    // The fallback is the first visible panel in Qt's list of top-level widgets; with no such
    // panel the dialog has no parent.
    if (window->isVisible() && window->parentWidget() == nullptr && dynamic_cast<PanelWidget *>(window)) {
      return window;
    }
  }
  return nullptr;
}

bool ConfirmReplace(const QString &title, const QString &fileName) {
  QMessageBox box(QMessageBox::Question, title,
                  QString("%1 already exists.\nDo you want to replace it?").arg(fileName),
                  QMessageBox::Yes | QMessageBox::No, ActiveWindow());
  WideEnoughForItsTitle(box);
  return box.exec() == QMessageBox::Yes;
}

PopupAnswer ShowPopup(const PopupRequest &request) {
  PopupAnswer answer;
  switch (request.kind) {
  case PopupRequest::Kind::Message: {
    QMessageBox box(QMessageBox::Information, Text(request.title), Text(request.message), QMessageBox::Ok,
                    ActiveWindow());
    WideEnoughForItsTitle(box);
    box.exec();
    break;
  }
  case PopupRequest::Kind::Confirm: {
    QMessageBox box(QMessageBox::Question, Text(request.title), Text(request.message),
                    QMessageBox::Yes | QMessageBox::No, ActiveWindow());
    WideEnoughForItsTitle(box);
    // The result is 1 only for Yes.
    answer.result = box.exec() == QMessageBox::Yes ? 1 : 0;
    break;
  }
  case PopupRequest::Kind::FileSelect: {
    // The directory "data" and the name "a.txt" give "data/a.txt"; an empty directory leaves the
    // bare name.
    const QString start =
        Text(request.directory) + (request.directory.empty() ? "" : "/") + Text(request.defaultName);
    QString chosenFilter;
    // Only the save dialog reports the chosen filter, which is used below to add its extension.
    QString chosen = request.save
                         ? QFileDialog::getSaveFileName(ActiveWindow(), Text(request.title), start,
                                                        DialogFilter(request.filter, true), &chosenFilter)
                         : QFileDialog::getOpenFileName(ActiveWindow(), Text(request.title), start,
                                                        DialogFilter(request.filter, false));
    if (request.save && !chosen.isEmpty()) {
      const QString typed = chosen;
      chosen = WithChosenExtension(chosen, chosenFilter);
      // The dialog asked about replacing the name as typed, not the one with its extension.
      if (chosen != typed && QFileInfo::exists(chosen) &&
          !ConfirmReplace(Text(request.title), QFileInfo(chosen).fileName())) {
        // Declining leaves the path empty, so the answer is the same as for a cancelled dialog.
        chosen.clear();
      }
    }
    if (!chosen.isEmpty()) {
      answer.path = chosen.toLocal8Bit().toStdString();
      // The file's existence is checked after the dialog closes, so the program can tell replacing
      // a file from creating one.
      answer.result = QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    }
    break;
  }
  case PopupRequest::Kind::DirSelect: {
    const QString chosen =
        QFileDialog::getExistingDirectory(ActiveWindow(), Text(request.title), Text(request.directory));
    if (!chosen.isEmpty()) {
      answer.path = chosen.toLocal8Bit().toStdString();
      answer.result = 1;
    }
    break;
  }
  // Panel requests get the default-constructed answer from here.
  case PopupRequest::Kind::Panel:
    break;
  }
  return answer;
}

} // namespace

QtUserInterface::QtUserInterface(int &argc, char **argv)
    : mApplication(std::make_unique<QApplication>(argc, argv)), mLoop(std::make_unique<QtMessageLoop>()) {
  // Captured now: the thread that builds the interface is the one the hooks treat as the UI
  // thread.
  QThread *windowThread = QThread::currentThread();
  SetUiThreadHooks(UiThreadHooks{[windowThread] { return QThread::currentThread() == windowThread; },
                                 [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
                                 [](std::function<void()> work) {
                                   auto *app = QCoreApplication::instance();
                                   // Fails once the application is gone, so the caller learns that
                                   // the work will not run.
                                   return app != nullptr && QMetaObject::invokeMethod(app, std::move(work),
                                                                                      Qt::QueuedConnection);
                                 }});
  SetViewFactory([](int panel) { return std::make_unique<PanelWidget>(panel); });
  SetPopupBackend(ShowPopup);
  QtMessageLoop *loop = mLoop.get();
  SetLoopBackend(LoopBackend{[loop] { return loop->Run(); }, [loop](int code) { loop->Quit(code); }});
}

QtUserInterface::~QtUserInterface() {
  SetViewFactory(nullptr); // the panels' widgets go before the application does
  SetPopupBackend(nullptr);
  SetLoopBackend(LoopBackend{});
  // The hooks go before the loop and the application, so nothing posts into an application that is
  // being destroyed.
  ClearUiThreadHooks();
  mLoop.reset();
  mApplication.reset();
}

sk::events::MessageLoop &QtUserInterface::Loop() {
  return *mLoop;
}

bool SavePanelImage(int panel, const std::string &path) {
  bool saved = false;
  auto work = [&] {
    // Null when the panel has no view; saved then stays false.
    auto *widget = dynamic_cast<QWidget *>(ViewOf(panel));
    if (widget != nullptr) {
      // Polishing first gives the picture the style the widget has on screen.
      widget->ensurePolished();
      saved = widget->grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
    }
  };
  if (IsUiThread()) {
    work();
  } else {
    // work and saved live on this stack; waiting on the future keeps them alive until the queued
    // call has run.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!PostToUiThread([&work, done] {
          work();
          done->set_value();
        })) {
      // The call could not be posted, so nothing was written.
      return false;
    }
    future.wait();
  }
  return saved;
}

} // namespace ui
