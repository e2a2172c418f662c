#pragma once
// What the simulated bus hands to the simulated controller, and what it answers with.
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct SimFrame {
  int kind = 1; // 1 short frame, 2 long frame, 3 acknowledge (as FrameKind)
  uint8_t cmd = 0;
  uint8_t addr = 0;
  std::vector<uint8_t> data;
};

// The application side of a simulated station: given a request addressed to it, the reply to send
// (none: the station stays silent). Called from the simulator's bus thread.
class Responder {
public:
  virtual ~Responder() = default;
  virtual std::optional<SimFrame> Answer(const SimFrame &request) = 0;
};

} // namespace sim
