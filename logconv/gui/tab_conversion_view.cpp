/*
 * Draws the conversion worker's progress on the tab and asks the user for the filter and the save
 * name, all from the worker's thread. Each call that shows or asks something first passes mPause's
 * checkpoint, so the worker stands still while the Esc question is open. StatusText, OutputPattern
 * and ShowOutcome skip that checkpoint. Bar counts live in atomics and are drawn as percent.
 * SetPhaseText and SetProgressValue track whether the run is saving and how many workbooks it has
 * saved, which ShowOutcome reports at the end.
 */
#include "logconv/gui/tab_conversion_view.h"

#include <algorithm>
#include <string>

#include "logconv/core/conversion_status.h"
#include "logconv/gui/log_conv_tab.h"
#include "logconv/gui/tab_controls.h"
#include "platform/ui/runtime/ui.h"

namespace sk::logconv {
namespace {
// The range the bars are reset to, and the full value ShowOutcome sets them to.
constexpr std::uint32_t kDefaultMaximum = 100;
} // namespace

int TabConversionView::ControlOf(Progress bar) {
  return bar == Progress::Files ? kFileProgress : kEventProgress;
}

void TabConversionView::ShowBar(Progress bar) {
  const Bar &state = BarOf(bar);
  // A maximum of 0 is taken as 1 so the division is never by zero. The value is clipped to the
  // maximum so the bar never passes 100. For example, value 30 of maximum 120 shows 25.
  const std::uint64_t maximum = std::max<std::uint32_t>(state.maximum.load(), 1);
  const std::uint64_t value = std::min<std::uint64_t>(state.value.load(), maximum);
  ui::SetCtrlVal(mPanel, ControlOf(bar), static_cast<int>(value * 100 / maximum));
}

void TabConversionView::SetPhaseText(const std::string &text) {
  mPause.Checkpoint();
  // Only the two phase texts change the saving flag: phase 2 sets it and phase 1 clears it, and
  // both restart the workbook count. Any other text leaves both as they are.
  if (text == kPhase1 || text == kPhase2) {
    mSaving = text == kPhase2;
    mWorkbooks = 0;
  }
  ui::SetCtrlVal(mPanel, kPhaseText, text);
}

void TabConversionView::ResetProgress(Progress bar) {
  mPause.Checkpoint();
  BarOf(bar).maximum = kDefaultMaximum;
  BarOf(bar).value = 0;
  ResetProgressBar(mPanel, ControlOf(bar));
  ui::SetCtrlAttribute(mPanel, ControlOf(bar), ui::ATTR_MAX_VALUE, static_cast<int>(kDefaultMaximum));
}

void TabConversionView::SetProgressMax(Progress bar, std::uint32_t maximum) {
  mPause.Checkpoint();
  BarOf(bar).maximum = maximum;
  ui::SetCtrlAttribute(mPanel, ControlOf(bar), ui::ATTR_MAX_VALUE, ui::Value(std::int64_t{maximum}));
  ShowBar(bar);
}

void TabConversionView::SetProgressValue(Progress bar, std::uint32_t value) {
  mPause.Checkpoint();
  // In the saving phase the file bar's value is the number of workbooks saved so far, kept for
  // ShowOutcome.
  if (bar == Progress::Files && mSaving) {
    mWorkbooks = value; // the second phase counts the workbooks saved
  }
  BarOf(bar).value = value;
  ShowBar(bar);
}

void TabConversionView::SetProgressLabel(Progress bar, const std::string &label) {
  mPause.Checkpoint();
  ui::SetCtrlAttribute(mPanel, ControlOf(bar), ui::ATTR_LABEL_TEXT, ui::Value(label));
}

void TabConversionView::ResetStatus() {
  mPause.Checkpoint();
  DefaultCtrl(mPanel, kStatusText);
  Show(mPanel, kStatusText, false);
}

void TabConversionView::SetStatus(const std::string &text) {
  mPause.Checkpoint();
  ui::SetCtrlVal(mPanel, kStatusText, text);
}

void TabConversionView::ShowStatus() {
  mPause.Checkpoint();
  Show(mPanel, kStatusText, true);
}

std::string TabConversionView::StatusText() const {
  std::string text;
  ui::GetCtrlVal(mPanel, kStatusText, text);
  return text;
}

void TabConversionView::SetOutputPattern(const std::string &pattern) {
  mPause.Checkpoint();
  ui::SetCtrlVal(mPanel, kOutputPattern, pattern);
}

std::string TabConversionView::OutputPattern() const {
  std::string text;
  ui::GetCtrlVal(mPanel, kOutputPattern, text);
  return text;
}

void TabConversionView::EnableOpenFolder() {
  mPause.Checkpoint();
  Dim(mPanel, kOpenFolderButton, false);
}

void TabConversionView::ReadFilter(EventFilter &filter) {
  mPause.Checkpoint();
  GetEventFilterDataFromPanel(mPanel, filter);
}

SaveAnswer TabConversionView::AskSaveName(const std::string &initialName) {
  mPause.Checkpoint();
  // The dialog opens in the folder where the last output folder was made.
  std::string folder = initialName;
  // Trailing slashes are dropped but a lone '/' is kept, so "/out//" opens at "/out".
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  std::string path;
  const int chosen = ui::FileSelectPopup(folder, "", "*.xlsx", "Save As", true, path);
  // A dismissed dialog and an empty path both count as cancelled.
  if (chosen == ui::VAL_NO_FILE_SELECTED || path.empty()) {
    return SaveAnswer{SaveAnswer::Cancelled, {}};
  }
  return SaveAnswer{SaveAnswer::Chosen, path};
}

void TabConversionView::ShowParseError(const std::string &title, const std::string &report) {
  mPause.Checkpoint();
  ui::MessagePopup(title, report);
}

} // namespace sk::logconv

namespace sk::logconv {

void TabConversionView::ShowOutcome(std::uint32_t events, const std::string &note) {
  // Nothing is shown unless the status still reads as converted and at least one workbook was
  // saved.
  if (StatusText() != kConverted || mWorkbooks.load() == 0) {
    return;
  }
  if (!note.empty()) {
    ui::SetCtrlVal(mPanel, kStatusText, std::string(kConverted) + " " + note);
  }
  std::string folder = OutputPattern();
  // The folder is the pattern up to its last '/', or empty when it has none. For example,
  // "/data/out/log_*.xlsx" gives "/data/out".
  folder = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  const std::uint32_t workbooks = mWorkbooks.load();
  ui::SetCtrlVal(mPanel, kPhaseText, "Phase 2 of 2 done");
  // Both bars are set to full at the default range, replacing the start values the worker leaves.
  for (const Progress bar : {Progress::Files, Progress::Events}) {
    ui::SetCtrlAttribute(mPanel, ControlOf(bar), ui::ATTR_MAX_VALUE, static_cast<int>(kDefaultMaximum));
    ui::SetCtrlVal(mPanel, ControlOf(bar), static_cast<int>(kDefaultMaximum));
  }
  // An empty folder is shown as "/".
  ui::SetCtrlAttribute(mPanel, kFileProgress, ui::ATTR_LABEL_TEXT,
                       ui::Value(std::to_string(workbooks) + (workbooks == 1 ? " workbook" : " workbooks") +
                                 " written to " + (folder.empty() ? "/" : folder)));
  ui::SetCtrlAttribute(mPanel, kEventProgress, ui::ATTR_LABEL_TEXT,
                       ui::Value(std::to_string(events) + (events == 1 ? " event" : " events") + " written"));
}

} // namespace sk::logconv
