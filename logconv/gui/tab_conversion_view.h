#pragma once
// What the conversion worker shows and asks, on the log-conversion tab's controls. Called from the
// worker's thread; every call first waits while the Esc question holds the worker.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "logconv/core/conversion_view.h"
#include "logconv/gui/worker_pause.h"

namespace sk::logconv {

class TabConversionView final : public ConversionView {
public:
  TabConversionView(int panel, WorkerPause &pause) : mPanel(panel), mPause(pause) {}

  void SetPhaseText(const std::string &text) override;
  void ResetProgress(Progress bar) override;
  void SetProgressMax(Progress bar, std::uint32_t maximum) override;
  void SetProgressValue(Progress bar, std::uint32_t value) override;
  void SetProgressLabel(Progress bar, const std::string &label) override;
  void ResetStatus() override;
  void SetStatus(const std::string &text) override;
  void ShowStatus() override;
  std::string StatusText() const override;
  void SetOutputPattern(const std::string &pattern) override;
  std::string OutputPattern() const override;
  void EnableOpenFolder() override;
  void ReadFilter(EventFilter &filter) override;
  SaveAnswer AskSaveName(const std::string &initialName) override;
  void ShowParseError(const std::string &title, const std::string &report) override;

  // After a run that saved its events: what it wrote and where, in place of the phase and bars the
  // worker leaves at their start; `note` (logs the key does not read) follows the status.
  void ShowOutcome(std::uint32_t events, const std::string &note);

private:
  // The bars show percent; the worker counts in files, events and rows.
  struct Bar {
    std::atomic<std::uint32_t> maximum{100};
    std::atomic<std::uint32_t> value{0};
  };
  static int ControlOf(Progress bar);
  Bar &BarOf(Progress bar) { return mBars[bar == Progress::Files ? 0 : 1]; }
  void ShowBar(Progress bar);

  const int mPanel;
  WorkerPause &mPause;
  std::array<Bar, 2> mBars;
  std::atomic<bool> mSaving{false};         // the run is in its second phase
  std::atomic<std::uint32_t> mWorkbooks{0}; // saved in the second phase
};

} // namespace sk::logconv
