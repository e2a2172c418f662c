#include "platform/events/message_registry.h"

namespace sk::events {

uint32_t MessageRegistry::Register(std::string_view name, MessageCallback callback) {
  if (name.empty()) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  auto found = numbers_.find(name);
  if (found == numbers_.end()) {
    const auto number = static_cast<uint32_t>(kFirstNumber + numbers_.size());
    if (number > 0xFFFF) {
      return 0;
    }
    found = numbers_.emplace(std::string(name), number).first;
  }
  callbacks_[found->second] = std::move(callback);
  return found->second;
}

MessageCallback MessageRegistry::Find(uint32_t message) const {
  std::lock_guard lock(mutex_);
  const auto found = callbacks_.find(message);
  return found == callbacks_.end() ? MessageCallback{} : found->second;
}

} // namespace sk::events
