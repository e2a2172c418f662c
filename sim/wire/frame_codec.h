#pragma once
// The simulated stations' side of the bus framing, kept apart from the library's so that a fault in
// either shows against the other: the bytes of a frame they send, and the frames they find in the bytes
// they receive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace sim {

inline constexpr uint8_t kShortStart = 0x10;
inline constexpr uint8_t kShortStartEscaped = 0x1E;
inline constexpr uint8_t kLongStart = 0x02;
inline constexpr uint8_t kLongStartEscaped = 0xE2;
inline constexpr uint8_t kStopByte = 0x04;
inline constexpr uint8_t kAckByte = 0x06;
inline constexpr uint8_t kEscapeByte = 0xE5;
// A long frame's length byte counts command, address and data; the whole frame is 6 bytes more.
inline constexpr size_t kMaxSentData = 247;     // the frame's length (data + 8) still fits in a byte
inline constexpr size_t kMaxReceivedData = 248; // a 256-byte frame

// The wire bytes of a short frame, long frame (data cut to kMaxSentData) or acknowledge; badChecksum
// sends a wrong checksum (an acknowledge has none). A long frame without data goes as a short frame.
std::vector<uint8_t> EncodeFrame(const SimFrame &frame, bool escaped, bool badChecksum = false);

// Byte stuffing of escaped framing: each byte of the table becomes the escape byte and its substitute.
std::vector<uint8_t> Stuff(std::span<const uint8_t> plain);

struct ParsedFrame {
  size_t consumed = 0;       // bytes to drop from the front; 0: nothing recognised
  bool unknownStart = false; // the first byte starts no frame
  bool intact = false;       // recognised without error
  SimFrame frame;            // an acknowledge or request telegram keeps its first byte in cmd
};

// Looks for a frame at the front of bytes (framed telegrams and the requests of the position buses;
// position telegrams have no start byte and are not looked for). Nothing recognised and not
// unknownStart: the rest of the frame is still to come. An escaped frame consumes only its own bytes.
ParsedFrame ParseFront(std::span<const uint8_t> bytes);

} // namespace sim
