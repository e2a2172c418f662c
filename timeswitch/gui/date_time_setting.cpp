/*
 * A commit on the tab's button schedules RunSetDateTime on the thread pool and records the pool's
 * id in the tab's ClockSettingState, and WaitForDateTimeSetting later takes and waits for every
 * recorded id. The thread reads the PC's date and time texts, writes the date and then the time
 * under the bus lock with the timer stopped, and reports the outcome in one popup. The state's
 * mutex guards both the test clock and the id list, because the button handler, the worker and the
 * waiter can run on different threads.
 */
#include "timeswitch/gui/date_time_setting.h"

#include <ctime>
#include <utility>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "state/window_state.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {

// Fits the thread pool's function signature; the outcome goes to the popup, not to the return
// value.
int RunSetDateTimeThread(void *) {
  RunSetDateTime();
  return 0;
}

} // namespace

std::function<PcClockTexts()> ClockSettingState::Clock() const {
  std::lock_guard lock(mLock);
  return mClock;
}

void ClockSettingState::SetClock(std::function<PcClockTexts()> clock) {
  std::lock_guard lock(mLock);
  mClock = std::move(clock);
}

void ClockSettingState::AddThread(int id) {
  std::lock_guard lock(mLock);
  mThreads.push_back(id);
}

std::vector<int> ClockSettingState::TakeThreads() {
  std::lock_guard lock(mLock);
  // Swaps in an empty list, so each id is handed out once; settings started after this call are
  // collected by a later call.
  return std::exchange(mThreads, {});
}

PcClockTexts PcClockNow() {
  // A clock set by a test takes precedence over the system clock.
  if (const auto clock = TsTab().clockSetting.Clock()) {
    return clock();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  char time[16];
  // Both formats produce ten and eight characters, which fit the 16-byte buffers with the
  // terminator.
  std::strftime(date, sizeof date, "%m-%d-%Y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

void SetPcClock(std::function<PcClockTexts()> clock) {
  TsTab().clockSetting.SetClock(std::move(clock));
}

void RunSetDateTime() {
  const PcClockTexts pc = PcClockNow();
  int32_t error = 0;
  bool set = false;
  {
    const BusLockWithTimerStopped scope;
    // The && skips the time write when the date write failed; both writes share error, so a code
    // from either one selects the password message.
    set = SetDate(pc.date, &error) == 1 && SetTime(pc.time, &error) == 1;
  }
  std::string text;
  // A write result is checked before success, so a refusal still shows the password text even if
  // the other write worked.
  if (error != 0) {
    text = "Please, check the password level!";
  } else if (set) {
    // MM-DD-YYYY shown as DD-MM-YYYY.
    const std::string shown = pc.date.substr(3, 2) + "-" + pc.date.substr(0, 2) + "-" + pc.date.substr(6);
    text = "Date set to PC date: " + shown + "\nTime set to PC time: " + pc.time;
  } else {
    text = "An error occured while writing to controller!";
  }
  ui::MessagePopup(kWindowTitle, text);
}

int HandleSetDateandTime(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  int id = -1;
  // An id is recorded only when scheduling succeeded; otherwise nothing runs and nothing is waited
  // for.
  if (ui::CmtScheduleThreadPoolFunctionAdv(RunSetDateTimeThread, nullptr, nullptr, &id) == 0) {
    TsTab().clockSetting.AddThread(id);
  }
  return 0;
}

void WaitForDateTimeSetting() {
  for (const int id : TsTab().clockSetting.TakeThreads()) {
    ui::CmtWaitForThreadPoolFunctionCompletion(id);
  }
}
