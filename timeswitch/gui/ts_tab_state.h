#pragma once
// What the time-switch tab knows about its data, and the numbers of its controls. Shared by the
// program table, the calendar and the tab's actions; read by the user-interface and timer threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/run/run_object.h"
#include "platform/ui/runtime/control_model.h"
#include "timeswitch/core/switch_program.h"
#include "timeswitch/gui/date_time_setting.h"
#include "timeswitch/gui/month_calendar.h"

// Controls of the time-switch panel beside those of the calendar (month_calendar.h).
enum TsControl : int {
  TS_WRITE_BUTTON = 3,
  TS_READ_BUTTON = 4,
  TS_LOAD_BUTTON = 5,
  TS_SAVE_BUTTON = 6,
  TS_CHANNEL_B = 8,
  TS_CHANNEL_C = 9,
  TS_CHANNEL_D = 10,
  TS_STOP_TOGGLE = 12,
  TS_RESET_BUTTON = 13,
  TS_CLOCK_BUTTON = 17,
  TS_CHANNEL_A = 18,
  TS_PROGRESS_TEXT = 20,
  TS_PROGRESS_BAR = 29,
  TS_VERSION_TEXT = 33, // shown only while no transfer runs
  TS_UNSAVED_MARK = 34,
  TS_FILE_NAME = 35,
  TS_ACTIVATION_SWITCH = 36,
};

// Index = month; 0 names no month.
inline constexpr std::array<const char *, 13> g_monthName = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// DaySelector 1 to 9 at index 0 to 8; selector 0 (every day) shows as kEveryDayName.
inline constexpr std::array<const char *, 9> g_dayName = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "mo-fr", "sa-su"};
inline constexpr const char *kEveryDayName = "mo-su";

// The edit of the program table's active cell.
struct PrgTableEdit {
  bool edited = false;
  bool advance = false; // Enter ended the edit: the next cell's text becomes the old text
  std::string oldText;
  // The cell that oldText belongs to. An edit can begin without a double click or F2 (typing into a
  // cell); the old text is then the one the table shows for the program.
  ui::CellPoint oldCell{};
};

// The tab's state. The window makes one for as long as it runs, a test a fresh one for what it checks
// (run_object.h).
class TsTabState : public RunObject<TsTabState> {
public:
  TsTabState() = default;
  explicit TsTabState(IdleTag tag) : RunObject(tag) {}

  // The tab holds a program list (from the controller or a file): Write, Save and editing are allowed.
  std::atomic<int32_t> g_prgListOk{0};
  // The data differ from the last saved file.
  std::atomic<int32_t> g_needtosave{0};
  // A write was started and has not succeeded.
  std::atomic<int32_t> g_needtowrite{0};
  // The tab's data differs from what the controller or a file last gave.
  std::atomic<int32_t> g_new_pc_data{0};

  // The calendar: days of the month shown (any thread redraws), the marked day (0 none) and its
  // programs (user-interface thread).
  std::atomic<int> g_maxDay{0};
  int g_selectedDay = 0;
  uint8_t g_selectedDayPrg[PRG_COUNT] = {};
  int g_selectedDayPrgCnt = 0;
  // The mask of the day being drawn.
  std::atomic<LogicChannelMask> RTC_ChannelsG{0};

  // User-interface thread only.
  PrgTableEdit cellEdit;

  ClockSettingState clockSetting;

  // The program file whose name the tab shows: set by the file buttons, read by every thread that
  // refreshes the tab.
  std::string ShownFile() const;
  void SetShownFile(const std::string &name);

private:
  mutable std::mutex mFileNameLock;
  std::string mShownFile;
};
RUN_OBJECT_DECLARE(TsTabState);

// The current tab state.
inline TsTabState &TsTab() {
  return TsTabState::Current();
}

// A fresh tab state for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<TsTabState> OpenTsTabState();
