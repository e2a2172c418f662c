#pragma once
// Setting the controller's clock to the PC's date and time from the time-switch tab, on a thread of
// its own.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct PcClockTexts {
  std::string date; // MM-DD-YYYY
  std::string time; // hh:mm:ss
};

// The clock setting's part of the tab's state (ts_tab_state.h). Any thread.
class ClockSettingState {
public:
  // The PC's clock that a setting reads; empty: the system's (tests give their own).
  std::function<PcClockTexts()> Clock() const;
  void SetClock(std::function<PcClockTexts()> clock);
  // The settings started and not yet waited for.
  void AddThread(int id);
  [[nodiscard]] std::vector<int> TakeThreads();

private:
  mutable std::mutex mLock;
  std::function<PcClockTexts()> mClock;
  std::vector<int> mThreads;
};

int HandleSetDateandTime(int panel, int control, int event, void *callbackData, int eventData1,
                         int eventData2);

// The thread's body: date, then time, with the timer's callbacks suspended and the bus lock held; the
// outcome in a popup.
void RunSetDateTime();

// The PC's local date and time, or the clock a test gave the current tab state.
PcClockTexts PcClockNow();
void SetPcClock(std::function<PcClockTexts()> clock);

// Waits until every clock setting started so far has ended. On the window's thread the window's
// events are handled meanwhile, so a setting that shows its outcome can end (also after the main loop).
void WaitForDateTimeSetting();
