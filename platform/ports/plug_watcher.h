#pragma once
// Plug events: a watcher calls back on a thread of its own whenever a serial device comes or goes.
#include <functional>
#include <memory>

namespace sk::ports {

// Set-up results of Start(), as the bus library returns them from its start-up.
enum : int {
  kWatchOk = 0,
  kWatchWakeup = -2,  // the watcher's own stop signal cannot be made
  kWatchContext = -3, // no udev context
  kWatchMonitor = -4, // the udev monitor cannot be made
  kWatchFilter = -5,  // the tty filter cannot be set
  kWatchReceive = -6, // receiving cannot be enabled, or the watch thread cannot start
};

class PlugWatcher {
public:
  virtual ~PlugWatcher() = default;
  // Starts the watch; onChange runs on the watcher's thread once per change. 0 or a code above.
  virtual int Start(std::function<void()> onChange) = 0;
  // Ends the watch and returns only when onChange no longer runs. Harmless when not running.
  virtual void Stop() = 0;
};

// The udev monitor of the tty subsystem.
std::unique_ptr<PlugWatcher> MakeUdevPlugWatcher();

} // namespace sk::ports
