#pragma once
// Message numbers by name and their callbacks, shared by the loop implementations.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/events/message_loop.h"

namespace sk::events {

class MessageRegistry {
public:
  // Numbers of registered messages start here, above every number the program uses for itself.
  static constexpr uint32_t kFirstNumber = 0xC000;

  uint32_t Register(std::string_view name, MessageCallback callback);
  // The callback for a number; empty when none is registered.
  MessageCallback Find(uint32_t message) const;

private:
  mutable std::mutex mMutex;
  std::map<std::string, uint32_t, std::less<>> mNumbers;
  std::map<uint32_t, MessageCallback> mCallbacks;
};

} // namespace sk::events
