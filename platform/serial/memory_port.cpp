#include "platform/serial/memory_port.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace sk::serial {
namespace {

std::mutex gRegistryLock;
std::map<std::string, std::shared_ptr<MemoryPort>> gRegistry;

} // namespace

void MemoryPort::Feed(const uint8_t *bytes, size_t count) {
  std::lock_guard lock(mLock);
  mInput.insert(mInput.end(), bytes, bytes + count);
}

void MemoryPort::FailNextRead(int error) {
  std::lock_guard lock(mLock);
  mReadError = error;
}

std::vector<uint8_t> MemoryPort::TakeWritten() {
  std::lock_guard lock(mLock);
  std::vector<uint8_t> out;
  out.swap(mWritten);
  return out;
}

ReadResult MemoryPort::Read(uint8_t *buffer, size_t max) {
  std::lock_guard lock(mLock);
  if (mReadError != 0) {
    const int error = mReadError;
    mReadError = 0;
    return {error, 0};
  }
  const size_t count = std::min(max, mInput.size());
  std::copy_n(mInput.begin(), count, buffer);
  mInput.erase(mInput.begin(), mInput.begin() + static_cast<std::ptrdiff_t>(count));
  return {0, count};
}

int MemoryPort::Write(const uint8_t *bytes, size_t count, size_t *written) {
  std::lock_guard lock(mLock);
  mWritten.insert(mWritten.end(), bytes, bytes + count);
  if (written != nullptr) {
    *written = count;
  }
  return 0;
}

void MemoryPort::Purge() {
  std::lock_guard lock(mLock);
  mInput.clear();
}

void RegisterMemoryPort(const std::string &path, std::shared_ptr<MemoryPort> port) {
  std::lock_guard lock(gRegistryLock);
  if (port) {
    gRegistry[path] = std::move(port);
  } else {
    gRegistry.erase(path);
  }
}

std::shared_ptr<MemoryPort> FindMemoryPort(const std::string &path) {
  std::lock_guard lock(gRegistryLock);
  const auto found = gRegistry.find(path);
  return found == gRegistry.end() ? nullptr : found->second;
}

} // namespace sk::serial
