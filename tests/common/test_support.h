#pragma once
// Shared helpers of the test suites.
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/resource.h>

namespace sk::test {

// The temporary folder of the running test (its current directory at start), removed after it.
const std::filesystem::path &TestFolder();

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path &path);

// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::filesystem::path &path, const std::string &bytes);

// While it lives, no further thread can start in this process, as on a machine out of threads or
// memory: each new thread asks for a large stack and the address space may grow far less than that.
// For a child process of a death test (a sanitizer's address space cannot be limited). Holds() is
// false when the limit could not be set.
class NoRoomForAnotherThread {
public:
  NoRoomForAnotherThread();
  ~NoRoomForAnotherThread();
  NoRoomForAnotherThread(const NoRoomForAnotherThread &) = delete;
  NoRoomForAnotherThread &operator=(const NoRoomForAnotherThread &) = delete;
  bool Holds() const { return holds_; }

private:
  bool holds_ = false;
  bool defaultsRead_ = false;
  bool stackSet_ = false;
  rlimit saved_{};
  pthread_attr_t defaults_{};
};

} // namespace sk::test
