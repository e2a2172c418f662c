#pragma once
// The bytes the port thread has received and not yet cut into frames, with the times the bus's
// limits count from: when the line brought each byte, as the read stamped it, not when the thread
// got round to it. Port thread only.
#include <cstdint>

#include "bus/src/clock.h"

namespace kvb {

// When the bytes of one read came: the first of them and the last (the clock's microseconds), and
// how many of them already waited when the port's wait woke (0: it does not tell).
struct Arrival {
  Arrival(int64_t us) : firstUs(us), lastUs(us) {} // NOLINT: one moment for all bytes
  Arrival(int64_t first, int64_t last, int waiting = 0)
      : firstUs(first), lastUs(last), waitingAtWake(waiting) {}
  int64_t firstUs;
  int64_t lastUs;
  int waitingAtWake = 0;
};

struct ReceiveBuffer {
  static constexpr int32_t kSize = 512;
  uint8_t data[kSize] = {};
  int32_t count = 0;
  // When the byte at the front came: a token's hand-over window counts from it.
  TimeStamp firstByteTime;
  // When the line last brought bytes, kept when they are dropped: the bus's pause and silence count
  // from it; the pause inside a frame to the microsecond.
  TimeStamp lastByteTime;
  int64_t lastByteUs = TimeStamp::kNever;

  // Takes n bytes of one read. byteNs is a byte's time on the line (0: they came at once), which
  // places each byte between the read's first and last arrival. False when they do not fit: the
  // buffer is emptied instead, and the times are those of the bytes that did not fit.
  [[nodiscard]] bool Append(const uint8_t *bytes, int32_t n, Arrival arrival, int64_t byteNs = 0);
  // When the held byte at index came, in microseconds.
  int64_t ArrivalOf(int32_t index) const;
  // Whether the held byte at index was the first of the read that brought it: bytes behind others in
  // one read waited in the driver for as long as the reader was late.
  bool BeganRead(int32_t index) const;
  // How many bytes waited when the wait woke for the read whose first byte is the held byte at
  // index (0: not its read's first, or the read does not tell).
  int WaitingAtWake(int32_t index) const;
  void DropFront(int32_t n);
  void Clear() {
    count = 0;
    mRunCount = 0;
  }

private:
  // The reads whose bytes are held, oldest first; the oldest are merged when more come.
  struct Run {
    int32_t start;
    int64_t firstUs;
    int64_t lastUs;
    int64_t byteNs;
    bool readStart; // the run's first byte was its read's first
    int waitingAtWake;
  };
  static constexpr int kRuns = 16;
  Run mRuns[kRuns] = {};
  int mRunCount = 0;
};

} // namespace kvb
