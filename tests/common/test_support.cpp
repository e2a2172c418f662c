/*
 * Helpers that read and write whole files, plus a guard that makes thread creation fail. The guard
 * raises every new thread's default stack and caps the address space just above its current size.
 * Its destructor undoes only the steps that took effect.
 */
#include "tests/common/test_support.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sk::test {

std::string ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

NoRoomForAnotherThread::NoRoomForAnotherThread() {
  constexpr std::size_t kThreadStack = std::size_t{256} << 20;
  constexpr rlim_t kRoom = rlim_t{32} << 20; // for the work that goes on in the threads already there
  defaultsRead_ = pthread_getattr_default_np(&defaults_) == 0;
  if (!defaultsRead_) {
    return;
  }
  pthread_attr_t large;
  pthread_attr_init(&large);
  stackSet_ = pthread_attr_setstacksize(&large, kThreadStack) == 0 && pthread_setattr_default_np(&large) == 0;
  pthread_attr_destroy(&large);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!stackSet_ || !(statm >> pages) || getrlimit(RLIMIT_AS, &saved_) != 0) {
    return;
  }
  // The limit is the current size plus 32 MiB: 100 MiB mapped gives a 132 MiB limit, so a 256 MiB
  // stack cannot be mapped while ordinary work still fits.
  const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kRoom,
                     saved_.rlim_max};
  // The limit is not set when the hard maximum is no higher than it.
  holds_ = limit.rlim_cur < saved_.rlim_max && setrlimit(RLIMIT_AS, &limit) == 0;
}

NoRoomForAnotherThread::~NoRoomForAnotherThread() {
  if (holds_) {
    setrlimit(RLIMIT_AS, &saved_);
  }
  if (stackSet_) {
    pthread_setattr_default_np(&defaults_);
  }
  if (defaultsRead_) {
    pthread_attr_destroy(&defaults_);
  }
}

} // namespace sk::test
