// The thin udev adapters against the machine's own udev: enumeration works and the watch starts and
// stops cleanly. What they find is machine-specific and checked only for its shape.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/ports/plug_watcher.h"
#include "platform/ports/udev_tty_enumerator.h"

namespace sk::ports {
namespace {

TEST(UdevTtyEnumerator, ListsOnlyDevicesWithANodeAndAParent) {
  std::string error;
  const auto devices = EnumerateTtyDevices(&error);
  ASSERT_TRUE(devices.has_value()) << error;
  for (const auto &device : *devices) {
    EXPECT_FALSE(device.devicePath.empty()) << device.sysname;
    EXPECT_FALSE(device.ancestors.empty()) << device.sysname;
    EXPECT_NE(device.sysname, "tty0") << "virtual consoles have no parent";
    EXPECT_NE(device.sysname, "ptmx");
  }
}

TEST(UdevPlugWatcher, StartsAndStopsRepeatedly) {
  auto watcher = MakeUdevPlugWatcher();
  std::atomic<int> changes{0};
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(watcher->Start([&] { ++changes; }), kWatchOk);
    watcher->Stop();
  }
  watcher->Stop(); // a second stop is harmless
}

} // namespace
} // namespace sk::ports
