#pragma once
// The simulator's use of the bus library's frame codec: the bytes of a frame it sends, and the frames
// it finds in the bytes it receives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace sim {

// The wire bytes of a short frame, long frame or acknowledge; badChecksum sends a wrong checksum (an
// acknowledge has none).
std::vector<uint8_t> EncodeFrame(const SimFrame &frame, bool escaped, bool badChecksum = false);

struct ParsedFrame {
  size_t consumed = 0;       // bytes to drop from the front; 0: nothing recognised
  bool unknownStart = false; // the first byte starts no frame
  bool intact = false;       // recognised without error
  SimFrame frame;
};

// Looks for a frame at the front of bytes (normal frames, not position telegrams).
ParsedFrame ParseFront(const uint8_t *bytes, size_t count);

} // namespace sim
