#include "logconv/gui/log_conv_tab.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "logconv/core/folder_file.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/temp_file.h"
#include "logconv/gui/tab_controls.h"
#include "logconv/gui/tab_conversion_view.h"
#include "logconv/gui/tab_desktop.h"
#include "logconv/gui/worker_pause.h"
#include "platform/run/run_object.h"
#include "platform/ui/panel_input.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace sk::logconv {

// How many of the index's logs the scrambling key turns into no log.
struct KeyCheck {
  std::uint32_t logs = 0;
  std::uint32_t mismatched = 0;
};

// The tab's state of one window run (the program's, or a test's fresh one).
class LogConvTabState : public RunObject<LogConvTabState> {
public:
  LogConvTabState() = default;
  explicit LogConvTabState(IdleTag tag) : RunObject(tag) {}

  ConversionContext context;      // the state, events read, serial number, output folder, filter
  TemporaryFile index;            // the temporary index of the chosen folder
  std::string folderDialogStart;  // the last chosen folder
  std::atomic<int> functionId{0}; // the pool function of the last scheduled worker
  std::atomic<bool> running{false};
  std::atomic<int> panel{0}; // the tab the running worker reports to
  bool selecting = false;    // a folder selection is under way (it lets pending events run)
  WorkerPause pause;
  std::unique_ptr<TabConversionView> view;
  KeyCheck keyCheck; // of the chosen folder's logs
};

} // namespace sk::logconv

RUN_OBJECT_STORAGE(sk::logconv::LogConvTabState)

namespace sk::logconv {
namespace {

constexpr const char *kFolderDialogTitle = "Select directory containing log files";
constexpr const char *kNoLogFiles =
    "Folder doesn't contain any logfiles.\n\nPlease open the folder named with serial number.";
constexpr const char *kNoIndex = "No index file selected.";
constexpr const char *kNotStarted = "Conversion operation couldn't be started.";
constexpr const char *kIndexNotMade = "The temporary index file couldn't be created.";
// How long the Esc question waits for the worker to reach its next report before it asks anyway.
constexpr std::chrono::milliseconds kPauseWait{300};

// Only the first bytes of each log are descrambled, as the reader does before it reads a log.
KeyCheck CheckLogsAgainstKey(const std::string &controllerFolder, const std::string &indexPath) {
  KeyCheck check;
  std::ifstream index(indexPath, std::ios::binary);
  const std::uint8_t key = Settings().ubEncKeyG.load();
  for (std::string line; std::getline(index, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const IndexEntry entry = DescribeIndexLine(controllerFolder, line);
    FolderFile file;
    if (line.empty() || !entry.safe ||
        file.Open(entry.top, entry.folder, entry.name, kMaxLogBytes) != FileProblem::None) {
      continue; // a missing log is reported as such by the run
    }
    std::string first(kLogDeclaration.size(), '\0');
    const long got = file.ReadAt(first.data(), first.size(), 0);
    if (got < 0) {
      continue;
    }
    first.resize(static_cast<std::size_t>(got));
    ++check.logs;
    check.mismatched += HasLogDeclaration(DecodeBytes(key, std::move(first))) ? 0 : 1;
  }
  return check;
}

std::string KeyCheckText(const KeyCheck &check) {
  if (check.mismatched == 0) {
    return {};
  }
  if (check.mismatched == check.logs) {
    return check.logs == 1
               ? "The log does not match the scrambling key."
               : "None of the " + std::to_string(check.logs) + " logs matches the scrambling key.";
  }
  return std::to_string(check.mismatched) + " of " + std::to_string(check.logs) +
         " logs do not match the scrambling key.";
}

using TabState = LogConvTabState;

TabState &State() {
  return TabState::Current();
}

std::mutex gHooksMutex;
CancelQuestion gCancelQuestion;
FolderOpener gFolderOpener;

CancelAnswer Ask(const std::string &text, bool withCancel) {
  CancelQuestion question;
  {
    const std::lock_guard lock(gHooksMutex);
    question = gCancelQuestion;
  }
  return question ? question(text, withCancel) : desktop::AskCancelQuestion(text, withCancel);
}

bool OpenFolder(const std::string &folder) {
  FolderOpener opener;
  {
    const std::lock_guard lock(gHooksMutex);
    opener = gFolderOpener;
  }
  return opener ? opener(folder) : desktop::OpenFolder(folder);
}

void ShowMessage(const std::string &text) {
  if (isGui() != 0) {
    ui::MessagePopup(kWindowTitle, text);
  } else if (isQuiet() == 0) {
    std::printf("%s", text.c_str());
    std::fflush(stdout);
  }
}

void SetFilterFieldsDimmed(int panel, bool dimmed) {
  for (int control = kFirstKindBox; control <= kLastKindBox; ++control) {
    if (dimmed) {
      DefaultCtrl(panel, control);
    }
    Dim(panel, control, dimmed);
  }
  for (const int control : {kFromDate, kToDate, kFromTime, kToTime}) {
    if (dimmed) {
      DefaultCtrl(panel, control);
    }
    Dim(panel, control, dimmed);
  }
}

// A fresh, empty index under the name of the last one when there is one.
bool PrepareIndex(TemporaryFile &index) {
  return (!index.Path().empty() && index.Truncate()) || index.Create("sk-index-") == 0;
}

std::string LastComponent(const std::string &folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// One number of "%d%c%d%c%d": blanks, a sign, at least one digit. Kept within int so that an
// overlong number reads as out of range instead of wrapping.
bool ReadNumber(std::string_view text, std::size_t &at, long &value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t digits = at;
  value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = std::min(value * 10 + (text[at] - '0'), 100000000L);
  }
  value = negative ? -value : value;
  return at > digits;
}

// Three numbers parted by `separator`, each within its range; anything after the third is ignored.
std::optional<std::array<long, 3>> ReadTriple(std::string_view text, char separator,
                                              const std::array<std::pair<long, long>, 3> &ranges) {
  std::array<long, 3> numbers{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != separator) {
        return std::nullopt;
      }
      ++at;
    }
    if (!ReadNumber(text, at, numbers[i]) || numbers[i] < ranges[i].first || numbers[i] > ranges[i].second) {
      return std::nullopt;
    }
  }
  return numbers;
}

bool InOrder(const EventFilter &filter) {
  const int dates = CompareCalDate(filter.to, filter.from);
  return dates > 0 || (dates == 0 && CompareTime(filter.toTime, filter.fromTime) >= 0);
}

std::string DateText(const CalDate &date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
  return text;
}

std::string TimeText(const TimeOfDay &time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

// The time span of one log of the index; a name that is no regular file in its folder is never opened.
LogTimeSpan SpanOfLog(const std::string &line) {
  return SpanOfIndexedLog(State().context.logDir, line);
}

int ConversionThread(void *data) {
  auto &state = *static_cast<TabState *>(data);
  return ConvertLog2Excel(state.context, *state.view);
}

void AskToCancel() {
  TabState &state = State();
  const int run = state.functionId.load();
  state.pause.Request();
  // A worker that reaches no report in time still stops at its next one; the count may then lag.
  (void)state.pause.WaitUntilHeld(kPauseWait);
  CancelAnswer answer = CancelAnswer::Cancel;
  if (state.context.state.load() == CONV_READING) {
    char text[128];
    std::snprintf(text, sizeof text, "%u events have been already read out.\nDo you want to save them ?",
                  state.context.eventsRead.load());
    answer = Ask(text, true);
  } else {
    answer = Ask("Events are being saved.\nDo you want to continue ?", false);
  }
  // The run may have ended while the question was open: its end has set the state for good.
  if (state.running.load() && state.functionId.load() == run && state.context.state.load() != CONV_IDLE) {
    if (answer == CancelAnswer::Yes) {
      state.context.state = CONV_SAVING;
    } else if (answer == CancelAnswer::No) {
      state.context.state = CONV_IDLE;
    }
  }
  state.pause.Release();
}

// The tab goes: the worker stops at its next check, and the index goes once the worker has ended.
void CloseTab() {
  TabState &state = State();
  state.context.state = CONV_IDLE;
  if (state.running.load()) {
    ui::CmtWaitForThreadPoolFunctionCompletion(state.functionId.load());
  }
  state.index.Remove();
}

} // namespace

int HandleSelectPathButton(int panel, int, int event, void *, int, int) {
  TabState &state = State();
  // The index and the filter belong to a running worker until its end.
  if (event != ui::EVENT_COMMIT || state.running.load() || state.selecting) {
    return 0;
  }
  state.selecting = true;
  const struct SelectionEnd {
    bool &selecting;
    ~SelectionEnd() { selecting = false; }
  } selectionEnd{state.selecting};
  ui::SetCtrlVal(panel, kControllerFolder, "");
  ui::SetCtrlVal(panel, kOutputPattern, "");
  Dim(panel, kOpenFolderButton, true);
  ui::SetCtrlVal(panel, kPhaseText, kPhase0Text);
  DefaultCtrl(panel, kStatusText);
  ResetProgressBar(panel, kFileProgress);
  ResetProgressBar(panel, kEventProgress);
  if (state.folderDialogStart.empty()) {
    state.folderDialogStart = "./";
  }
  if (!PrepareIndex(state.index)) {
    ShowMessage(kIndexNotMade);
    return 0;
  }
  SetFilterFieldsDimmed(panel, true);
  Show(panel, kStatusText, false);

  std::string folder;
  for (;;) {
    std::string chosen;
    if (ui::DirSelectPopup(state.folderDialogStart, kFolderDialogTitle, chosen) != 1 || chosen.empty()) {
      state.index.Remove();
      return 0;
    }
    state.folderDialogStart = chosen;
    folder = TrimFolder(chosen);
    if (SearchIdxFiles(folder, state.index.Path())) {
      break;
    }
    ShowMessage(kNoLogFiles);
    // A scan that read no index appended nothing: emptying the file again is only a safeguard.
    (void)state.index.Truncate();
  }

  desktop::SetBusyCursor(true);
  ui::ProcessSystemEvents();
  ui::SetCtrlVal(panel, kControllerFolder, folder);
  state.context.logDir = folder;
  SetEventFilter(panel);
  state.keyCheck = CheckLogsAgainstKey(folder, state.index.Path());
  desktop::SetBusyCursor(false);
  // Logs scrambled with another key read as nothing but "unsupported" rows: the user learns it now.
  if (const std::string text = KeyCheckText(state.keyCheck); !text.empty()) {
    ui::SetCtrlVal(panel, kStatusText, text);
    Show(panel, kStatusText, true);
  }
  if (const auto serial = ReadUnsigned(LastComponent(folder))) {
    state.context.serialNumber = *serial;
  }
  SetFilterFieldsDimmed(panel, false);
  return 0;
}

void SetEventFilter(int panel) {
  TabState &state = State();
  EventFilter &filter = state.context.filter;
  const auto ends = FirstAndLastIndexLines(state.index.Path());
  if (!ends) {
    return;
  }
  const std::optional<std::string> first = ends->first;
  const std::optional<std::string> last =
      ends->last == ends->first ? std::nullopt : std::optional<std::string>(ends->last);
  const LogTimeSpan span = SpanOfLog(*first);
  filter.from = span.from;
  filter.to = span.to;
  filter.fromTime = span.fromTime;
  filter.toTime = span.toTime;
  for (int control = kFirstKindBox; control <= kLastKindBox; ++control) {
    DefaultCtrl(panel, control);
  }
  if (last) {
    const LogTimeSpan end = SpanOfLog(*last);
    filter.to = end.to;
    filter.toTime = end.toTime;
    for (int control = kFirstKindBox; control <= kLastKindBox; ++control) {
      DefaultCtrl(panel, control);
    }
  }
  // An inverted range (a log without time stamps, logs out of order) leaves the fields as they are.
  if (InOrder(filter)) {
    ui::SetCtrlVal(panel, kFromDate, DateText(filter.from));
    ui::SetCtrlVal(panel, kToDate, DateText(filter.to));
    ui::SetCtrlVal(panel, kFromTime, TimeText(filter.fromTime));
    ui::SetCtrlVal(panel, kToTime, TimeText(filter.toTime));
  }
}

void GetEventFilterDataFromPanel(int panel, EventFilter &filter) {
  constexpr std::array<std::pair<long, long>, 3> kDateRanges{{{1, 31}, {1, 12}, {1, 9999}}};
  constexpr std::array<std::pair<long, long>, 3> kTimeRanges{{{0, 23}, {0, 59}, {0, 59}}};
  struct Field {
    int control;
    CalDate *date;
    TimeOfDay *time;
  };
  const Field fields[] = {{kFromDate, &filter.from, nullptr},
                          {kToDate, &filter.to, nullptr},
                          {kFromTime, nullptr, &filter.fromTime},
                          {kToTime, nullptr, &filter.toTime}};
  for (const Field &field : fields) {
    std::string text;
    if (ui::GetCtrlVal(panel, field.control, text) != 0) {
      return;
    }
    if (field.date != nullptr) {
      if (const auto date = ReadTriple(text, '.', kDateRanges)) {
        *field.date = CalDate{static_cast<std::uint16_t>((*date)[2]), static_cast<std::uint8_t>((*date)[1]),
                              static_cast<std::uint8_t>((*date)[0])};
      }
    } else if (const auto time = ReadTriple(text, ':', kTimeRanges)) {
      // The milliseconds stay: the end of the range keeps its .999.
      field.time->hour = static_cast<std::uint8_t>((*time)[0]);
      field.time->minute = static_cast<std::uint8_t>((*time)[1]);
      field.time->second = static_cast<std::uint8_t>((*time)[2]);
    }
  }
  for (std::uint32_t i = 0; i < filter.count && i < filter.kinds.size(); ++i) {
    int enabled = 0;
    if (ui::GetCtrlVal(panel, filter.kinds[i].controlId, enabled) == 0) {
      filter.kinds[i].enabled = enabled;
    }
  }
}

int HandleSaveLogFileButton(int panel, int, int event, void *, int, int) {
  TabState &state = State();
  // One run at a time: a second one would share the first one's state and files; nor does a run start
  // from the events a folder selection lets run, with its index and filter half made.
  if (event != ui::EVENT_COMMIT || state.running.load() || state.selecting) {
    return 0;
  }
  ui::SetCtrlVal(panel, kPhaseText, kPhase0Text);
  ResetProgressBar(panel, kFileProgress);
  ResetProgressBar(panel, kEventProgress);
  if (state.index.Path().empty()) {
    ShowMessage(kNoIndex);
    return 0;
  }
  state.context.tmpIndexPath = state.index.Path();
  state.context.state = CONV_READING;
  state.context.eventsRead = 0;
  state.view = std::make_unique<TabConversionView>(panel, state.pause);
  state.panel = panel;
  state.running = true;
  int id = 0;
  if (ui::CmtScheduleThreadPoolFunctionAdv(ConversionThread, &state, ConvertLog2ExcelFinished, &id) != 0) {
    state.running = false;
    state.context.state = CONV_IDLE;
    ui::SetCtrlVal(panel, kStatusText, kNotStarted);
    Show(panel, kStatusText, true);
    return 0;
  }
  state.functionId = id;
  Dim(panel, kSelectFolderButton, true);
  Dim(panel, kConvertButton, true);
  return 0;
}

void ConvertLog2ExcelFinished(int threadFunctionId, int, void *functionData) {
  auto &state = *static_cast<TabState *>(functionData);
  if (threadFunctionId != state.functionId.load()) {
    return;
  }
  if (state.view) {
    state.view->ShowOutcome(state.context.eventsRead.load(), KeyCheckText(state.keyCheck));
  }
  state.context.state = CONV_IDLE;
  state.running = false;
  Dim(state.panel.load(), kSelectFolderButton, false);
  Dim(state.panel.load(), kConvertButton, false);
}

int HandlePanelLFC(int, int event, void *, int eventData1, int) {
  const bool idle = State().context.state.load() == CONV_IDLE;
  switch (event) {
  case EVENT_KEYPRESS:
    if (eventData1 != VAL_ESC_VKEY) {
      return idle ? 0 : 1;
    }
    if (!idle) {
      AskToCancel();
    }
    return 0;
  case ui::EVENT_LEFT_CLICK:
    return idle ? 0 : 1;
  case ui::EVENT_CLOSE:
  case EVENT_DISCARD:
    CloseTab();
    return 0;
  default:
    return 0;
  }
}

int HandleOpenFolder(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  std::string pattern;
  ui::GetCtrlVal(panel, kOutputPattern, pattern);
  const std::size_t slash = pattern.rfind('/');
  if (pattern.empty() || slash == std::string::npos) {
    return 0;
  }
  const std::string folder = slash == 0 ? "/" : pattern.substr(0, slash);
  if (!OpenFolder(folder)) {
    ShowMessage("The folder " + folder + " couldn't be opened.");
  }
  return 0;
}

void RegisterLogConvCallbacks() {
  ui::RegisterCtrlCallback("HandleSelectPathButton", HandleSelectPathButton);
  ui::RegisterCtrlCallback("HandleSaveLogFileButton", HandleSaveLogFileButton);
  ui::RegisterCtrlCallback("HandleOpenFolder", HandleOpenFolder);
  ui::RegisterPanelCallback("HandlePanelLFC", HandlePanelLFC);
}

void PrepareLogConvTab(int panel) {
  ui::DeliverInputToPanel(panel);
}

ConversionContext &LogConversion() {
  return State().context;
}

const std::string &TemporaryIndexPath() {
  return State().index.Path();
}

bool ConversionRunning() {
  return State().running.load();
}

std::shared_ptr<LogConvTabState> OpenLogConvTab() {
  return std::make_shared<LogConvTabState>();
}

void SetCancelQuestion(CancelQuestion question) {
  const std::lock_guard lock(gHooksMutex);
  gCancelQuestion = std::move(question);
}

void SetCancelWaitClock(PauseClock clock) {
  State().pause.SetClock(std::move(clock));
}

void SetFolderOpener(FolderOpener opener) {
  const std::lock_guard lock(gHooksMutex);
  gFolderOpener = std::move(opener);
}

} // namespace sk::logconv
