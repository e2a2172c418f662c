#pragma once
// Every frame on the simulated line, both ways, with monotonic time stamps: what tests and benchmarks
// measure (for example how soon after a token's last byte the library's frame began).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string_view>
#include <vector>

namespace sim {

using BusClock = std::chrono::steady_clock;

enum class Direction { ToLibrary, FromLibrary };

enum class FrameRole {
  Token,
  PositionRequest,
  PositionTelegram,
  TrailingByte,
  Answer,
  Request, // a frame of the library addressed to the simulated controller
  Other,   // any other frame of the library, or bytes that form no frame
};

struct RecordedFrame {
  Direction direction = Direction::ToLibrary;
  FrameRole role = FrameRole::Other;
  std::vector<uint8_t> bytes;     // as on the wire
  BusClock::time_point firstByte; // written, or read from the line
  BusClock::time_point lastByte;
  int kind = 0;    // FrameKind when the bytes form a frame, else 0
  uint8_t cmd = 0; // of a short or long frame
  uint8_t addr = 0;
  bool intact = true; // parsed without error (frames of the library)
  // The line's baud rate matched the slave's setting: the bytes reached the other side.
  bool delivered = true;
  // A frame of the library whose first byte came while an answer of the controller was on the line:
  // on a real bus the two collide.
  bool overAnswer = false;
};

// How many frames of the library began over an answer.
size_t FramesOverAnswers(const std::vector<RecordedFrame> &frames);

std::string_view RoleName(FrameRole role);

// For each frame of the library that came right behind a token (no other frame between), the time
// from the token's last byte to the frame's first byte.
std::vector<std::chrono::nanoseconds> HandOverDelays(const std::vector<RecordedFrame> &frames);

class FrameRecorder {
public:
  void Add(RecordedFrame frame);
  std::vector<RecordedFrame> Frames() const;
  void Clear();

  // Waits until the recording satisfies the predicate (checked under the recorder's lock); false when
  // the time-out passed first.
  [[nodiscard]] bool WaitFor(const std::function<bool(const std::vector<RecordedFrame> &)> &predicate,
                             std::chrono::milliseconds timeout) const;

  // One line per frame: microseconds since origin, direction, role, delivered flag, "(over an answer)"
  // for a collision, and the bytes in hex.
  void Write(std::ostream &out, BusClock::time_point origin) const;

private:
  mutable std::mutex mLock;
  mutable std::condition_variable mChanged;
  std::vector<RecordedFrame> mFrames;
};

} // namespace sim
