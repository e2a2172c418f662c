#pragma once
// A stand-in controller for bus tests and demos: answers every request with a reply of the request's
// command and address and a fixed number of counting data bytes (0, 1, 2 ...); length 0 gives an
// acknowledge.
#include <cstddef>
#include <mutex>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace sim {

class PatternResponder : public Responder {
public:
  explicit PatternResponder(size_t length) : mLength(length) {}
  std::optional<SimFrame> Answer(const SimFrame &request) override;
  std::vector<SimFrame> Requests() const;

private:
  const size_t mLength;
  mutable std::mutex mLock;
  std::vector<SimFrame> mRequests;
};

} // namespace sim
