#include "timeswitch/gui/date_time_setting.h"

#include <ctime>
#include <mutex>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "state/window_state.h"
#include "timeswitch/core/ts_transfer.h"

namespace {

std::mutex gClockMutex;
std::function<PcClockTexts()> gClock;
std::mutex gThreadsMutex;
std::vector<int> gThreads; // started and not yet waited for

int RunSetDateTimeThread(void *) {
  RunSetDateTime();
  return 0;
}

} // namespace

PcClockTexts PcClockNow() {
  {
    std::lock_guard lock(gClockMutex);
    if (gClock) {
      return gClock();
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  char time[16];
  std::strftime(date, sizeof date, "%m-%d-%Y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

void SetPcClock(std::function<PcClockTexts()> clock) {
  std::lock_guard lock(gClockMutex);
  gClock = std::move(clock);
}

void RunSetDateTime() {
  const PcClockTexts pc = PcClockNow();
  int32_t error = 0;
  bool set = false;
  {
    const BusLockWithTimerStopped scope;
    set = SetDate(pc.date, &error) == 1 && SetTime(pc.time, &error) == 1;
  }
  std::string text;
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
  if (ui::CmtScheduleThreadPoolFunctionAdv(RunSetDateTimeThread, nullptr, nullptr, &id) == 0) {
    std::lock_guard lock(gThreadsMutex);
    gThreads.push_back(id);
  }
  return 0;
}

void WaitForDateTimeSetting() {
  std::vector<int> threads;
  {
    std::lock_guard lock(gThreadsMutex);
    threads.swap(gThreads);
  }
  for (const int id : threads) {
    ui::CmtWaitForThreadPoolFunctionCompletion(id);
  }
}
