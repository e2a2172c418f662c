#pragma once
// The file functions report through a view; a fuzz run shows nothing and cancels every question.
#include <optional>
#include <string>

#include "protocol/file_ui.h"

class SilentFileView final : public FileView {
public:
  void ShowMessage(const std::string &) override {}
  std::optional<std::string> SelectFile(const FileDialogRequest &) override { return std::nullopt; }
  bool AskYesNo(const std::string &, const std::string &) override { return false; }
};
