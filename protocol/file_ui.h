#pragma once
// How the file functions (settings, parameter and program files, scrambling, report) reach the user.
// The window registers its popups and dialogs at start-up; without a registered view, and in
// command-line mode, messages go to the console: errors to standard error, notices to standard
// output unless "--quiet" was given.
#include <optional>
#include <string>

// The run-time engine's file dialog, as the file functions ask for it.
struct FileDialogRequest {
  std::string folder;      // start folder
  std::string defaultName; // offered name, without folder
  std::string typeList;    // "*.xml; *.par", "*.txt"
  std::string title;       // "Select File", "Save File"
  bool save = false;       // button label Save (new names allowed), otherwise Load
  bool restrictExtension = false;
};

class FileView {
public:
  virtual ~FileView() = default;
  // A popup titled "KVB Servicekit v1.29".
  virtual void ShowMessage(const std::string &text) = 0;
  // The chosen full name, none when cancelled.
  virtual std::optional<std::string> SelectFile(const FileDialogRequest &request) = 0;
  // A question with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string &text, const std::string &title) = 0;
};

// The window's view; nullptr goes back to the console.
void SetFileView(FileView *view);

enum class FileMessage {
  kError,  // command line: standard error
  kNotice, // command line: standard output, nothing with "--quiet"
};
void ShowFileMessage(FileMessage kind, const std::string &text);

// A file dialog: the window's, or none in command-line mode (there is no dialog to show).
std::optional<std::string> SelectFileFromUser(const FileDialogRequest &request);

// A Yes/No question. In command-line mode it is asked on the terminal when standard input is one,
// otherwise the answer is Yes.
bool AskUserYesNo(const std::string &text, const std::string &title);
