#pragma once
#include <cstdint>

namespace sk::events {

// One message as a poster hands it over: the target's message number and its two words.
struct PostedMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;

  friend bool operator==(const PostedMessage &, const PostedMessage &) = default;
};

} // namespace sk::events
