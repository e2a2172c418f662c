/*
 * Serves the file functions' messages, file choices and yes/no questions through the window's
 * popups.
 */
#include "shell/gui/window_file_view.h"

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

void WindowFileView::ShowMessage(const std::string &text) {
  ui::MessagePopup(kWindowTitle, text);
}

std::optional<std::string> WindowFileView::SelectFile(const FileDialogRequest &request) {
  std::string path;
  const int chosen = ui::FileSelectPopup(request.folder, request.defaultName, request.typeList, request.title,
                                         request.save, path);
  // A cancelled dialog and an empty path both count as no choice, so callers get nullopt rather
  // than an empty string.
  if (chosen == ui::VAL_NO_FILE_SELECTED || path.empty()) {
    return std::nullopt;
  }
  return path;
}

bool WindowFileView::AskYesNo(const std::string &text, const std::string &title) {
  return ui::ConfirmPopup(title, text) == 1;
}
