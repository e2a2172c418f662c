#pragma once
// Setting the controller's clock to the PC's date and time from the time-switch tab, on a thread of
// its own.
#include <functional>
#include <string>

struct PcClockTexts {
  std::string date; // MM-DD-YYYY
  std::string time; // hh:mm:ss
};

int HandleSetDateandTime(int panel, int control, int event, void *callbackData, int eventData1,
                         int eventData2);

// The thread's body: date, then time, with the timer's callbacks suspended and the bus lock held; the
// outcome in a popup.
void RunSetDateTime();

// The PC's local date and time; tests give their own clock (empty: the system's).
PcClockTexts PcClockNow();
void SetPcClock(std::function<PcClockTexts()> clock);

// Waits until every clock setting started so far has ended. On the window's thread the window's
// events are handled meanwhile, so a setting that shows its outcome can end (also after the main loop).
void WaitForDateTimeSetting();
