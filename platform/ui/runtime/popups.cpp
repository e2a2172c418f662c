/*
 * Message, confirm, file and directory popups each fill a PopupRequest and pass it to RunPopup.
 * RunPopup uses the current run's scripted responder if one is set, otherwise the window's
 * backend, and runs it on the window's thread while the caller waits. If neither is set, or the
 * window thread cannot run it and there is no responder, the title and message go to stderr and a
 * default PopupAnswer is returned. InstallPopup and RemovePopup only set or clear a loaded panel's
 * visible and popup flags.
 */
#include "platform/ui/runtime/panel_registry.h"
#include "platform/ui/runtime/run_internals.h"

#include <cstdio>
#include <mutex>

namespace ui {
namespace {

// The window's dialogs, installed by the window; a run's scripted responder wins over them.
std::mutex gBackendMutex;
// Guarded by gBackendMutex; an empty handler means the window has installed no dialogs.
PopupHandler gPopupBackend;

// Both handlers are copied under their own mutexes and the locks are dropped before the handler
// runs, so no lock is held while a dialog is open.
PopupAnswer RunPopup(const PopupRequest &request) {
  PopupHandler responder;
  PopupHandler backend;
  {
    RunInternals &run = CurrentRun();
    std::lock_guard lock(run.popupMutex);
    responder = run.popupResponder;
  }
  {
    std::lock_guard lock(gBackendMutex);
    backend = gPopupBackend;
  }
  // Popups run on the window's thread while the caller waits; a scripted responder too, so that
  // tests see the same threads as the user would.
  const PopupHandler &handler = responder ? responder : backend;
  if (handler) {
    PopupAnswer answer;
    // When RunOnUiAndWait reports false, a scripted responder is still called directly on this
    // thread, but the window's backend is not.
    if (RunOnUiAndWait([&] { answer = handler(request); })) {
      return answer;
    }
    if (responder) {
      return responder(request);
    }
  }
  // The fallback for no handler, or a backend the window thread could not run: the request is only
  // logged.
  std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.message.c_str());
  return PopupAnswer{};
}

} // namespace

void SetPopupResponder(PopupHandler responder) {
  RunInternals &run = CurrentRun();
  std::lock_guard lock(run.popupMutex);
  run.popupResponder = std::move(responder);
}

void SetPopupBackend(PopupHandler backend) {
  std::lock_guard lock(gBackendMutex);
  gPopupBackend = std::move(backend);
}

int MessagePopup(const std::string &title, const std::string &message) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::Message;
  request.title = title;
  request.message = message;
  // The handler's result is passed through unchanged.
  return RunPopup(request).result;
}

int ConfirmPopup(const std::string &title, const std::string &message) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::Confirm;
  request.title = title;
  request.message = message;
  // Any non-zero answer counts as confirmed, so a result of 2 becomes 1.
  return RunPopup(request).result != 0 ? 1 : 0;
}

int FileSelectPopup(const std::string &directory, const std::string &defaultName, const std::string &filter,
                    const std::string &title, bool save, std::string &path) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::FileSelect;
  request.directory = directory;
  request.defaultName = defaultName;
  request.filter = filter;
  request.title = title;
  request.save = save;
  const PopupAnswer answer = RunPopup(request);
  // The caller's path is left untouched when nothing was selected; the result code is returned
  // either way.
  if (answer.result != VAL_NO_FILE_SELECTED) {
    path = answer.path;
  }
  return answer.result;
}

int DirSelectPopup(const std::string &directory, const std::string &title, std::string &path) {
  PopupRequest request;
  request.kind = PopupRequest::Kind::DirSelect;
  request.directory = directory;
  request.title = title;
  const PopupAnswer answer = RunPopup(request);
  // 0 means cancelled here; any other result writes the path and is reported as 1.
  if (answer.result != 0) {
    path = answer.path;
  }
  return answer.result != 0 ? 1 : 0;
}

// Returns whatever WithPanel returns for the handle. RemovePopup clears both flags through
// HidePanel.
int InstallPopup(int panelHandle) {
  return WithPanel(panelHandle, [](LoadedPanel &panel) {
    panel.visible = true;
    panel.popup = true;
    return true;
  });
}

int RemovePopup(int panelHandle) {
  return HidePanel(panelHandle);
}

} // namespace ui
