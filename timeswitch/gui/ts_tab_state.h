#pragma once
// What the time-switch tab knows about its data, and the numbers of its controls. Shared by the
// program table, the calendar and the tab's actions; read by the user-interface and timer threads.
#include <array>
#include <atomic>
#include <cstdint>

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

// The tab holds a program list (from the controller or a file): Write, Save and editing are allowed.
extern std::atomic<int32_t> g_prgListOk;
// The data differ from the last saved file.
extern std::atomic<int32_t> g_needtosave;
// A write was started and has not succeeded.
extern std::atomic<int32_t> g_needtowrite;

// Every flag back to 0, g_new_pc_data (the calendar's) included (start of a run; tests).
void ResetTsTabState();
