#pragma once
// What the conversion shows and asks while it runs: the log-conversion tab in the program, a
// recording fake in the tests, nothing much in the benchmark.
#include <cstdint>
#include <optional>
#include <string>

#include "logconv/core/log_types.h"

namespace sk::logconv {

enum class Progress { Files, Events }; // the file and the event progress bars

struct SaveAnswer {
  enum Kind { Chosen, Cancelled, Failed } kind = Cancelled;
  std::string path; // with Chosen: the full name the user gave, as typed (an extension may follow)
};

class ConversionView {
public:
  virtual ~ConversionView() = default;

  virtual void SetPhaseText(const std::string &text) = 0;
  // Back to the default: value 0, default maximum, empty label.
  virtual void ResetProgress(Progress bar) = 0;
  virtual void SetProgressMax(Progress bar, std::uint32_t maximum) = 0;
  virtual void SetProgressValue(Progress bar, std::uint32_t value) = 0;
  virtual void SetProgressLabel(Progress bar, const std::string &label) = 0;

  virtual void ResetStatus() = 0; // empty and hidden
  virtual void SetStatus(const std::string &text) = 0;
  virtual void ShowStatus() = 0;
  virtual std::string StatusText() const = 0;

  // The pattern of the workbook names; the open-folder button works from it.
  virtual void SetOutputPattern(const std::string &pattern) = 0;
  virtual std::string OutputPattern() const = 0;
  virtual void EnableOpenFolder() = 0;

  // The filter as the user set it, read into `filter` (values that do not read keep the old ones).
  virtual void ReadFilter(EventFilter &filter) = 0;
  // The save dialog, opened at `initialName`.
  virtual SaveAnswer AskSaveName(const std::string &initialName) = 0;
  // A log that is not well-formed XML.
  virtual void ShowParseError(const std::string &title, const std::string &report) = 0;
};

} // namespace sk::logconv
