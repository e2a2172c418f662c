/*
 * Routes file messages, file choices and yes/no questions to the registered FileView in window
 * mode, and to the console otherwise: errors go to stderr, notices to stdout unless quiet.
 */
#include "protocol/file_ui.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "state/main_state.h"

namespace {

std::atomic<FileView *> gFileView{nullptr};

FileView *WindowView() {
  return isGui() ? gFileView.load() : nullptr;
}

} // namespace

void SetFileView(FileView *view) {
  gFileView.store(view);
}

void ShowFileMessage(FileMessage kind, const std::string &text) {
  if (FileView *view = WindowView()) {
    view->ShowMessage(text);
    return;
  }
  if (kind == FileMessage::kError) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  } else if (!isQuiet()) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

std::optional<std::string> SelectFileFromUser(const FileDialogRequest &request) {
  if (FileView *view = WindowView())
    return view->SelectFile(request);
  // Outside window mode there is no chooser, so no name comes back.
  return std::nullopt;
}

bool AskUserYesNo(const std::string &text, const std::string &title) {
  if (FileView *view = WindowView())
    return view->AskYesNo(text, title);
  // With no terminal on stdin, the question is answered yes without asking.
  if (!::isatty(STDIN_FILENO))
    return true;
  for (;;) {
    std::fprintf(stdout, "%s: %s [y/n] ", title.c_str(), text.c_str());
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
      return true; // the terminal closed: the unattended answer
    // Only the first character counts, in either case; any other answer, including an empty line,
    // repeats the prompt.
    const char answer = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    if (answer == 'y')
      return true;
    if (answer == 'n')
      return false;
  }
}
