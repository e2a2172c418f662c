#pragma once
// USB serial adapters hand received bytes on only when their latency timer runs out (16 ms by default
// on FTDI chips), so a token reaches the program long after it ended on the wire. While a port is open
// its adapter's timer is held at 1 ms where sysfs lets it be written, and set back when it closes.
#include <optional>
#include <string>

namespace sk::serial {

// The sysfs latency_timer of the tty device at devicePath (a link such as /dev/serial/by-id/... is
// followed to its device), or an empty text when the device has none (UARTs, pseudo-terminals, USB
// drivers without such a timer).
std::string LatencyTimerPath(const std::string &devicePath);

// The timer's value in milliseconds; none when it cannot be read.
std::optional<int> ReadLatencyTimer(const std::string &timerPath);

class LowLatencyHold {
public:
  // Lowers the device's timer to 1 ms when it is above and writable.
  explicit LowLatencyHold(const std::string &devicePath);
  // Sets back the value it lowered.
  ~LowLatencyHold();
  LowLatencyHold(const LowLatencyHold &) = delete;
  LowLatencyHold &operator=(const LowLatencyHold &) = delete;

  // The adapter's timer now; none when the device has none.
  std::optional<int> TimerMs() const { return mNow; }

private:
  std::string mPath;
  std::optional<int> mLowered; // the value before, when lowered
  std::optional<int> mNow;
};

} // namespace sk::serial
