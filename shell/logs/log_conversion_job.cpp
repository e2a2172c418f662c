/*
 * Runs the log conversion from the command line. RunLogConversion checks the folder and builds a
 * temporary index of its logs. It presets the event filter to the logs' whole span and then lets
 * --from, --to and --kinds override it. StderrConversionView stands in for the tab: it hands the
 * conversion that filter and a fixed save name, and turns phase texts and file progress into
 * stderr lines. It also keeps the status and output pattern for RunLogConversion to print once
 * ConvertLog2Excel returns. The filter and the output path must be in the view before the
 * conversion starts, because the view answers with them when asked.
 */
#include "shell/logs/log_conversion_job.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "logconv/core/conversion_view.h"
#include "logconv/core/conversion_worker.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/temp_file.h"
#include "shell/core/batch_output.h"
#include "shell/core/command_line.h"
#include "shell/core/exit_codes.h"
#include "state/main_state.h"

using namespace sk::logconv;

namespace {

// Phase texts, progress and the status go to stderr; the workbooks' names to stdout at the end.
class StderrConversionView final : public ConversionView {
public:
  explicit StderrConversionView(EventFilter filter) : mFilter(filter) {}

  void SetPhaseText(const std::string &text) override { Note(text); }
  // Only the Files bar is tracked. Resetting it to -1 makes the next value print again, so a new
  // run starts with "0 %".
  void ResetProgress(Progress bar) override {
    if (bar == Progress::Files) {
      mFilesMax = 0;
      mFilesShown = -1;
    }
  }
  void SetProgressMax(Progress bar, std::uint32_t maximum) override {
    if (bar == Progress::Files) {
      mFilesMax = maximum;
    }
  }
  void SetProgressValue(Progress bar, std::uint32_t value) override {
    // Each log counts twice (read, then saved): one line per tenth of the work.
    if (bar != Progress::Files || mFilesMax == 0) {
      return;
    }
    // The product is formed in 64 bits so a large value times 10 cannot wrap. For example, with a
    // maximum of 40 (20 logs), values 4 to 7 all give 1, so "10 %" is printed once.
    const long tenth = static_cast<long>(static_cast<std::uint64_t>(value) * 10 / mFilesMax);
    if (tenth != mFilesShown) {
      mFilesShown = tenth;
      Note(std::to_string(tenth * 10) + " %");
    }
  }
  void SetProgressLabel(Progress, const std::string &) override {}
  void ResetStatus() override { mStatus.clear(); }
  void SetStatus(const std::string &text) override { mStatus = text; }
  void ShowStatus() override {}
  std::string StatusText() const override { return mStatus; }
  void SetOutputPattern(const std::string &pattern) override { mPattern = pattern; }
  std::string OutputPattern() const override { return mPattern; }
  void EnableOpenFolder() override {}
  // Hands back the filter given at construction, so the conversion uses the command-line filter
  // instead of reading one from controls.
  void ReadFilter(EventFilter &filter) override { filter = mFilter; }
  // Never asks: every save name resolves to the path from SetOutPath, which must be set before the
  // conversion runs.
  SaveAnswer AskSaveName(const std::string &) override { return {SaveAnswer::Chosen, mOutPath}; }
  void ShowParseError(const std::string &title, const std::string &report) override {
    Note(title + ": " + report);
  }

  void SetOutPath(std::string path) { mOutPath = std::move(path); }

private:
  static void Note(const std::string &text) {
    // Empty texts are dropped, and a non-zero quiet setting silences all progress. Failures from
    // Fail still reach stderr.
    if (!text.empty() && Main().quiet.load() == 0) {
      BatchError(text + "\n");
    }
  }

  EventFilter mFilter;
  std::string mOutPath;
  std::string mStatus;
  std::string mPattern;
  std::uint32_t mFilesMax = 0;
  long mFilesShown = -1;
};

// Reads exactly digits characters, all of which must be decimal, and moves at past them. For
// example, "2024" read with 4 digits in 2000..2099 gives 2024. A value outside the range still
// advances at, but the caller gives up on false.
bool ReadNumber(const std::string &text, std::size_t &at, std::size_t digits, int low, int high, int &value) {
  if (at + digits > text.size()) {
    return false;
  }
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  at += digits;
  return value >= low && value <= high;
}

bool Expect(const std::string &text, std::size_t &at, char wanted) {
  if (at < text.size() && text[at] == wanted) {
    ++at;
    return true;
  }
  return false;
}

std::string LastComponent(const std::string &folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// True when the span does not run backwards: to compares above from by date, or the dates are
// equal and toTime is not below fromTime.
bool InOrder(const EventFilter &filter) {
  const int dates = CompareCalDate(filter.to, filter.from);
  return dates > 0 || (dates == 0 && CompareTime(filter.toTime, filter.fromTime) >= 0);
}

// The tab's preset: from the start of the first log to the end of the last one.
void PresetFilter(const std::string &logDir, const std::string &indexPath, EventFilter &filter) {
  // Without first and last index lines, the filter keeps whatever it had.
  const auto ends = FirstAndLastIndexLines(indexPath);
  if (!ends) {
    return;
  }
  EventFilter preset = filter;
  const LogTimeSpan span = SpanOfIndexedLog(logDir, ends->first);
  preset.from = span.from;
  preset.fromTime = span.fromTime;
  // When the index names a single log, its span already read serves as the end too.
  const LogTimeSpan end = ends->last == ends->first ? span : SpanOfIndexedLog(logDir, ends->last);
  preset.to = end.to;
  preset.toTime = end.toTime;
  // The preset is built in a copy so that a span whose end precedes its start leaves the filter
  // untouched.
  if (InOrder(preset)) {
    filter = preset;
  }
}

// The output folder as the save dialog's answer: a name whose last part holds a point would lose it
// as an extension, so such a name gets one to lose.
std::string SaveNameFor(std::string folder) {
  // Trailing slashes go, but a lone "/" stays. For example, "out/run.2/" becomes "out/run.2.xlsx",
  // while "out/run" stays as it is.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return LastComponent(folder).find('.') != std::string::npos ? folder + ".xlsx" : folder;
}

int32_t Fail(const std::string &text, int32_t code) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return code;
}

} // namespace

std::optional<FilterBound> ParseFilterBound(const std::string &text, bool endOfDay) {
  FilterBound bound;
  std::size_t at = 0;
  int year = 0, month = 0, day = 0;
  // The date must be exactly YYYY-MM-DD, with the year in 2000..2099, the month in 1..12 and the
  // day in 1..31, each checked only against its own range.
  if (!ReadNumber(text, at, 4, 2000, 2099, year) || !Expect(text, at, '-') ||
      !ReadNumber(text, at, 2, 1, 12, month) || !Expect(text, at, '-') ||
      !ReadNumber(text, at, 2, 1, 31, day)) {
    return std::nullopt;
  }
  bound.date = {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                static_cast<std::uint8_t>(day)};
  bound.time = endOfDay ? TimeOfDay{23, 59, 59, 999} : TimeOfDay{0, 0, 0, 0};
  if (at == text.size()) {
    return bound;
  }
  int hour = 0, minute = 0, second = endOfDay ? 59 : 0;
  // A time needs a space or 'T', then HH:MM. Seconds default to 59 for an end bound, so
  // "2024-05-17 08:30" as --to becomes 08:30:59.999.
  if (!(Expect(text, at, ' ') || Expect(text, at, 'T')) || !ReadNumber(text, at, 2, 0, 23, hour) ||
      !Expect(text, at, ':') || !ReadNumber(text, at, 2, 0, 59, minute)) {
    return std::nullopt;
  }
  // Any text left after the minutes must be ":SS", and nothing may follow it.
  if (at < text.size() && (!Expect(text, at, ':') || !ReadNumber(text, at, 2, 0, 59, second))) {
    return std::nullopt;
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  bound.time = {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(second), static_cast<std::uint16_t>(endOfDay ? 999 : 0)};
  return bound;
}

bool ApplyKinds(const std::string &letters, EventFilter &filter) {
  // Works on a copy with every kind switched off, so an empty string turns all kinds off and
  // returns true.
  EventFilter changed = filter;
  for (auto &kind : changed.kinds) {
    kind.enabled = 0;
  }
  for (const char letter : letters) {
    bool known = false;
    for (auto &kind : changed.kinds) {
      // Letters are matched case-insensitively. A repeated letter does no harm, and a letter
      // shared by several kinds enables all of them.
      if (kind.kind == std::toupper(static_cast<unsigned char>(letter))) {
        kind.enabled = 1;
        known = true;
      }
    }
    if (!known) {
      // Returns before the copy is stored, so an unknown letter leaves the filter as it was.
      return false;
    }
  }
  filter = changed;
  return true;
}

int32_t RunLogConversion(const CommandLine &c) {
  const std::string folder = TrimFolder(*c.l_convertlogs);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return Fail("No such folder: " + folder, EXIT_PARAMETER_ERROR);
  }
  TemporaryFile index;
  if (index.Create("sk-index-") != 0) {
    return Fail("The temporary index file couldn't be created.", EXIT_CONVERSION_FAILED);
  }
  // SearchIdxFiles writes the index that both PresetFilter and the conversion read from
  // index.Path(). The index therefore has to exist before either of them runs.
  if (!SearchIdxFiles(folder, index.Path())) {
    return Fail("Folder doesn't contain any logfiles: " + folder +
                    "\nPlease give the folder named with the serial number (it holds LOG and STARTUP).",
                EXIT_PARAMETER_ERROR);
  }

  ConversionContext context;
  context.tmpIndexPath = index.Path();
  context.logDir = folder;
  context.state = CONV_READING;
  // A folder named by a plain number supplies the serial number; any other name leaves it at its
  // default.
  if (const auto serial = ReadUnsigned(LastComponent(folder))) {
    context.serialNumber = *serial;
  }
  EventFilter filter;
  PresetFilter(folder, index.Path(), filter);
  // The bounds from the command line replace the preset's bounds one by one, so giving only --from
  // keeps the end of the last log.
  if (c.l_from) {
    const auto from = ParseFilterBound(*c.l_from, false);
    if (!from) {
      return Fail("Wrong Value after \"--from\"! (YYYY-MM-DD [HH:MM[:SS]])", EXIT_PARAMETER_ERROR);
    }
    filter.from = from->date;
    filter.fromTime = from->time;
  }
  if (c.l_to) {
    const auto to = ParseFilterBound(*c.l_to, true);
    if (!to) {
      return Fail("Wrong Value after \"--to\"! (YYYY-MM-DD [HH:MM[:SS]])", EXIT_PARAMETER_ERROR);
    }
    filter.to = to->date;
    filter.toTime = to->time;
  }
  if (c.l_kinds && !ApplyKinds(*c.l_kinds, filter)) {
    return Fail("Wrong Value after \"--kinds\"! (letters of D I F G A P S O)", EXIT_PARAMETER_ERROR);
  }

  // The view is built only after every option has been applied, so ReadFilter returns the final
  // filter.
  StderrConversionView view(filter);
  view.SetOutPath(SaveNameFor(c.l_out ? *c.l_out : LastComponent(folder) + "_xlsx"));
  const int result = ConvertLog2Excel(context, view);
  // The status is printed whether or not the conversion succeeded.
  if (!view.StatusText().empty()) {
    std::fprintf(stderr, "%s\n", view.StatusText().c_str());
  }
  if (result != 0) {
    return EXIT_CONVERSION_FAILED;
  }
  // On success, only the output pattern goes to stdout, which keeps that stream usable in scripts.
  BatchData(view.OutputPattern() + "\n");
  return EXIT_OK;
}
