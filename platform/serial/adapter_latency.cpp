/*
 * Finds and changes the sysfs latency_timer of a tty device. LatencyTimerPath follows the device
 * path's links to its tty name, then searches that tty's sysfs folder and the folders above it.
 * LowLatencyHold reads that timer, writes 1 when it is higher, and writes the old value back when
 * it is destroyed.
 */
#include "platform/serial/adapter_latency.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sk::serial {
namespace {

constexpr int kLowestMs = 1;

bool WriteNumber(const std::string &path, int value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const std::string text = std::to_string(value);
  // The file was opened with O_TRUNC; a short write counts as failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Where a link points, as a lexical path (no realpath: the test's simulated sysfs does not have it).
std::filesystem::path Followed(const std::filesystem::path &path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 8; ++hops) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) {
      break;
    }
    // Relative targets resolve against the link's folder: /dev/serial/by-id/x pointing to
    // ../../ttyUSB0 becomes /dev/ttyUSB0. At most 8 hops are followed, so a link loop ends at the
    // last path reached.
    at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
  }
  return at;
}

} // namespace

std::string LatencyTimerPath(const std::string &devicePath) {
  const std::string name = Followed(devicePath).filename().string();
  if (name.empty() || name == "." || name == "..") {
    return {};
  }
  // The tty's own folder, then the devices above it: the timer is an attribute of the USB serial port.
  std::filesystem::path folder = Followed("/sys/class/tty/" + name);
  // The search covers the folder and three above it, and stops once the path leaves /sys/devices/.
  for (int up = 0; up < 4 && folder.string().rfind("/sys/devices/", 0) == 0; ++up) {
    const std::filesystem::path timer = folder / "latency_timer";
    std::error_code error;
    if (std::filesystem::is_regular_file(timer, error)) {
      return timer.string();
    }
    folder = folder.parent_path();
  }
  return {};
}

std::optional<int> ReadLatencyTimer(const std::string &timerPath) {
  if (timerPath.empty()) {
    return std::nullopt;
  }
  const int fd = ::open(timerPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  char text[16] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  int value = 0;
  // from_chars stops at the trailing newline without error, so "16\n" reads as 16.
  if (n <= 0 || std::from_chars(text, text + n, value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

LowLatencyHold::LowLatencyHold(const std::string &devicePath) : mPath(LatencyTimerPath(devicePath)) {
  mNow = ReadLatencyTimer(mPath);
  // mLowered is set only after a successful write, so the destructor restores only what it
  // changed. A timer already at 1 is left alone. The timer is read again so TimerMs reports what
  // the device kept.
  if (mNow && *mNow > kLowestMs && WriteNumber(mPath, kLowestMs)) {
    mLowered = mNow;
    mNow = ReadLatencyTimer(mPath);
  }
}

LowLatencyHold::~LowLatencyHold() {
  if (mLowered) {
    (void)WriteNumber(mPath, *mLowered);
  }
}

} // namespace sk::serial
