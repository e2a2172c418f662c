/*
 * Records what the file functions ask of the window and answers with preset values. FakeFileView
 * logs messages, dialog requests and yes/no questions, and returns dialogAnswer and answerYes.
 * FakeTabView serves the hw, min and id fields to the readers, stores whatever the setters write
 * back and counts each set call in setCalls.
 */
#pragma once
// Stand-ins for the window's views, for the file functions in window mode.
#include <optional>
#include <string>
#include <vector>

#include "protocol/file_ui.h"
#include "protocol/para_files.h"

class FakeFileView : public FileView {
public:
  std::vector<std::string> messages;
  std::vector<FileDialogRequest> dialogs;
  std::optional<std::string> dialogAnswer; // none: cancelled
  std::vector<std::string> questions;
  bool answerYes = true;

  void ShowMessage(const std::string &text) override { messages.push_back(text); }
  std::optional<std::string> SelectFile(const FileDialogRequest &request) override {
    dialogs.push_back(request);
    return dialogAnswer;
  }
  bool AskYesNo(const std::string &text, const std::string &title) override {
    // Each question is stored as "title|text", so one string comparison checks both parts.
    questions.push_back(title + "|" + text);
    return answerYes;
  }
};

class FakeTabView : public ParaFileTabView {
public:
  // An unset value reads back as an empty string, and a setter may store nullopt.
  std::optional<std::string> hw, min; // none: the control's default
  std::vector<uint32_t> ids;
  int setCalls = 0;

  std::string HwText() override { return hw.value_or(""); }
  std::string MinText() override { return min.value_or(""); }
  std::vector<uint32_t> ControllerIds() override { return ids; }
  void SetHwText(const std::optional<std::string> &text) override {
    hw = text;
    ++setCalls;
  }
  void SetMinText(const std::optional<std::string> &text) override {
    min = text;
    ++setCalls;
  }
  void SetControllerIds(const std::vector<uint32_t> &rows) override {
    ids = rows;
    ++setCalls;
  }
};
