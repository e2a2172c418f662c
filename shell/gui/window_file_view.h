#pragma once
// The file functions' messages, dialogs and questions as the window's popups.
#include "protocol/file_ui.h"

class WindowFileView final : public FileView {
public:
  void ShowMessage(const std::string &text) override;
  std::optional<std::string> SelectFile(const FileDialogRequest &request) override;
  bool AskYesNo(const std::string &text, const std::string &title) override;
};
