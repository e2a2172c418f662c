/*
 * Each call is stored in a public field that tests read afterwards: phase texts, each bar's value,
 * maximum and last label, the status text and its history, the output pattern and the names
 * offered to the save dialog. Questions are answered from fields set beforehand, filterFromPanel
 * and saveAnswer. The onValue and onLabel callbacks let a test act in the middle of a run.
 */
#pragma once
// A conversion view that records what the conversion shows and answers its questions from a script.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "logconv/core/conversion_view.h"

namespace sk::test {

class RecordingView : public sk::logconv::ConversionView {
public:
  using Progress = sk::logconv::Progress;

  struct Bar {
    std::uint32_t value = 0;
    std::uint32_t maximum = 100;
    std::string label;
  };

  void SetPhaseText(const std::string &text) override { phases.push_back(text); }
  // Resetting a bar restores value 0, maximum 100 and an empty label, but keeps that bar's label
  // history in labels.
  void ResetProgress(Progress bar) override { bars[bar] = Bar{}; }
  void SetProgressMax(Progress bar, std::uint32_t maximum) override { bars[bar].maximum = maximum; }
  void SetProgressValue(Progress bar, std::uint32_t value) override {
    bars[bar].value = value;
    if (onValue) {
      onValue(bar, value);
    }
  }
  void SetProgressLabel(Progress bar, const std::string &label) override {
    bars[bar].label = label;
    labels[bar].push_back(label);
    // The callback runs after the label is stored, so a test that changes the run state from it
    // still finds the label recorded.
    if (onLabel) {
      onLabel(bar, label);
    }
  }
  void ResetStatus() override {
    status.clear();
    statusVisible = false;
  }
  void SetStatus(const std::string &text) override {
    status = text;
    statuses.push_back(text);
  }
  void ShowStatus() override { statusVisible = true; }
  std::string StatusText() const override { return status; }
  void SetOutputPattern(const std::string &text) override { pattern = text; }
  std::string OutputPattern() const override { return pattern; }
  void EnableOpenFolder() override { openFolderEnabled = true; }
  // Without filterFromPanel, the filter passed in stays as the caller set it.
  void ReadFilter(sk::logconv::EventFilter &filter) override {
    if (filterFromPanel) {
      filter = *filterFromPanel;
    }
  }
  sk::logconv::SaveAnswer AskSaveName(const std::string &initialName) override {
    saveDialogInitial.push_back(initialName);
    return saveAnswer;
  }
  void ShowParseError(const std::string &title, const std::string &report) override {
    parseErrors.emplace_back(title, report);
  }

  std::vector<std::string> phases;
  std::map<Progress, Bar> bars;
  std::map<Progress, std::vector<std::string>> labels;
  std::string status;
  std::vector<std::string> statuses;
  bool statusVisible = false;
  std::string pattern;
  bool openFolderEnabled = false;
  std::optional<sk::logconv::EventFilter> filterFromPanel;
  sk::logconv::SaveAnswer saveAnswer;
  std::vector<std::string> saveDialogInitial;
  std::vector<std::pair<std::string, std::string>> parseErrors;
  std::function<void(Progress, std::uint32_t)> onValue;
  std::function<void(Progress, const std::string &)> onLabel;
};

} // namespace sk::test
