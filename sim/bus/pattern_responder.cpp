/*
 * Answers each request with a reply built from the request alone, and keeps every request for
 * Requests to return as a copy.
 */
#include "sim/bus/pattern_responder.h"

namespace sim {

std::optional<SimFrame> PatternResponder::Answer(const SimFrame &request) {
  {
    std::lock_guard lock(mLock);
    // The request is recorded before the reply is built, so every request is kept, including those
    // answered with the length-0 frame.
    mRequests.push_back(request);
  }
  if (mLength == 0) {
    return SimFrame{3, 0x06, request.addr, {}};
  }
  SimFrame reply{2, request.cmd, request.addr, std::vector<uint8_t>(mLength)};
  for (size_t i = 0; i < mLength; ++i) {
    // The counting bytes wrap after 255 through the uint8_t cast, so byte 256 holds 0.
    reply.data[i] = static_cast<uint8_t>(i);
  }
  return reply;
}

std::vector<SimFrame> PatternResponder::Requests() const {
  std::lock_guard lock(mLock);
  return mRequests;
}

} // namespace sim
