/*
 * Gives each distinct non-empty name a lasting message number and keeps one callback per number,
 * both behind one mutex.
 */
#include "platform/events/message_registry.h"

namespace sk::events {

uint32_t MessageRegistry::Register(std::string_view name, MessageCallback callback) {
  if (name.empty()) {
    return 0;
  }
  std::lock_guard lock(mMutex);
  auto found = mNumbers.find(name);
  if (found == mNumbers.end()) {
    // Numbers follow the count of known names, so the third new name gets 0xC000 + 2; above 0xFFFF
    // registration fails with 0.
    const auto number = static_cast<uint32_t>(kFirstNumber + mNumbers.size());
    if (number > 0xFFFF) {
      return 0;
    }
    found = mNumbers.emplace(std::string(name), number).first;
  }
  mCallbacks[found->second] = std::move(callback);
  return found->second;
}

MessageCallback MessageRegistry::Find(uint32_t message) const {
  std::lock_guard lock(mMutex);
  const auto found = mCallbacks.find(message);
  return found == mCallbacks.end() ? MessageCallback{} : found->second;
}

} // namespace sk::events
