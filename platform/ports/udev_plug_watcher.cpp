/*
 * Watches udev for tty events on its own thread and calls onChange there once per received event.
 * Start makes the wakeup eventfd, the udev context and a monitor filtered to tty, then starts the
 * thread. Stop signals the eventfd, joins the thread and releases all three. Start calls Stop
 * first, so it can be called again.
 */
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/ports/plug_watcher.h"

namespace sk::ports {
namespace {

class UdevPlugWatcher : public PlugWatcher {
public:
  ~UdevPlugWatcher() override { Stop(); }

  int Start(std::function<void()> onChange) override {
    Stop();
    mWakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeup < 0) {
      return kWatchWakeup;
    }
    mUdev = udev_new();
    if (mUdev == nullptr) {
      // Fail releases whatever was already made, the eventfd included.
      return Fail(kWatchContext);
    }
    mMonitor = udev_monitor_new_from_netlink(mUdev, "udev");
    if (mMonitor == nullptr) {
      return Fail(kWatchMonitor);
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "tty", nullptr) < 0) {
      return Fail(kWatchFilter);
    }
    if (udev_monitor_enable_receiving(mMonitor) < 0) {
      return Fail(kWatchReceive);
    }
    try {
      mThread = std::thread([this, onChange = std::move(onChange)] { Run(onChange); });
    } catch (const std::system_error &) {
      return Fail(kWatchReceive);
    }
    return kWatchOk;
  }

  void Stop() override {
    if (mThread.joinable()) {
      const uint64_t one = 1;
      // Joining must come before Release: Run keeps polling the monitor and eventfd until it sees
      // this write.
      [[maybe_unused]] const auto written = write(mWakeup, &one, sizeof one);
      mThread.join();
    }
    Release();
  }

private:
  int Fail(int code) {
    Release();
    return code;
  }

  void Release() {
    if (mMonitor != nullptr) {
      udev_monitor_unref(mMonitor);
      mMonitor = nullptr;
    }
    if (mUdev != nullptr) {
      udev_unref(mUdev);
      mUdev = nullptr;
    }
    if (mWakeup >= 0) {
      close(mWakeup);
      mWakeup = -1;
    }
  }

  void Run(const std::function<void()> &onChange) {
    pollfd fds[2] = {{udev_monitor_get_fd(mMonitor), POLLIN, 0}, {mWakeup, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        continue; // EINTR
      }
      // The wakeup is checked first, so Stop ends the loop even while monitor events are waiting.
      if (fds[1].revents != 0) {
        return;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        // Any tty change rescans: a removed device's parent can no longer be looked up.
        udev_device *device = udev_monitor_receive_device(mMonitor);
        // The event's details are not used; receiving only takes it off the monitor's queue.
        if (device != nullptr) {
          udev_device_unref(device);
          onChange();
        }
      } else if (fds[0].revents != 0) {
        return; // the monitor socket failed; no more events can come
      }
    }
  }

  int mWakeup = -1;
  udev *mUdev = nullptr;
  udev_monitor *mMonitor = nullptr;
  std::thread mThread;
};

} // namespace

std::unique_ptr<PlugWatcher> MakeUdevPlugWatcher() {
  return std::make_unique<UdevPlugWatcher>();
}

} // namespace sk::ports
