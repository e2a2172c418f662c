#pragma once
// The library's end of the simulated line, as a test sees it: the slave device opened like a port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/serial_port.h"
#include "sim/bus/frame_recorder.h"

namespace sim::test {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

struct TimedByte {
  BusClock::time_point at;
  uint8_t byte;
};

class SlaveSide {
public:
  explicit SlaveSide(const std::string &path, int baud = 19200,
                     sk::serial::Parity parity = sk::serial::Parity::None) {
    EXPECT_EQ(port.Open(path), 0) << path;
    SetBaud(baud, parity);
  }

  void SetBaud(int baud, sk::serial::Parity parity = sk::serial::Parity::None) {
    sk::serial::LineSettings line;
    line.baud = baud;
    line.parity = parity;
    EXPECT_EQ(port.ApplySettings(line), 0);
    // A byte that the simulator wrote while the speed changed may still land: let it, then drop it.
    EXPECT_EQ(port.PurgeReceive(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(port.PurgeReceive(), 0);
  }

  // Every byte that arrives within the span, with the time it was read.
  std::vector<TimedByte> Collect(milliseconds span) {
    std::vector<TimedByte> bytes;
    const auto end = BusClock::now() + span;
    uint8_t buffer[256];
    for (auto now = BusClock::now(); now < end; now = BusClock::now()) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - now).count() + 1;
      const auto result = port.Read(buffer, sizeof buffer, static_cast<int>(left));
      if (result.error != 0) {
        lastError = result.error;
        break;
      }
      const auto at = BusClock::now();
      for (size_t i = 0; i < result.count; ++i) {
        bytes.push_back({at, buffer[i]});
      }
    }
    return bytes;
  }

  // Reads until the bytes read so far satisfy the predicate, or the time-out passes.
  Bytes ReadUntil(const std::function<bool(const Bytes &)> &done, milliseconds timeout) {
    Bytes bytes;
    const auto end = BusClock::now() + timeout;
    uint8_t buffer[256];
    while (!done(bytes) && BusClock::now() < end) {
      const auto result = port.Read(buffer, sizeof buffer, 10);
      if (result.error != 0) {
        lastError = result.error;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + result.count);
    }
    return bytes;
  }

  void Write(const Bytes &bytes) { ASSERT_EQ(port.Write(bytes.data(), bytes.size()), 0); }

  sk::serial::SerialPort port;
  int lastError = 0;
};

inline Bytes Plain(const std::vector<TimedByte> &timed) {
  Bytes bytes;
  for (const auto &item : timed) {
    bytes.push_back(item.byte);
  }
  return bytes;
}

inline bool Contains(const Bytes &haystack, const Bytes &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

inline std::function<bool(const Bytes &)> ContainsSequence(Bytes needle) {
  return [needle = std::move(needle)](const Bytes &bytes) { return Contains(bytes, needle); };
}

// Where each occurrence of needle starts.
inline std::vector<size_t> Occurrences(const Bytes &haystack, const Bytes &needle) {
  std::vector<size_t> found;
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at) {
    found.push_back(static_cast<size_t>(at - haystack.begin()));
  }
  return found;
}

inline std::vector<RecordedFrame> WithRole(const std::vector<RecordedFrame> &frames, FrameRole role) {
  std::vector<RecordedFrame> matching;
  std::copy_if(frames.begin(), frames.end(), std::back_inserter(matching),
               [role](const RecordedFrame &frame) { return frame.role == role; });
  return matching;
}

// The recording once it holds count frames of the role (the last byte is recorded after it was sent).
inline std::vector<RecordedFrame> AwaitRecorded(const FrameRecorder &recorder, FrameRole role, size_t count) {
  EXPECT_TRUE(recorder.WaitFor([&](const auto &frames) { return WithRole(frames, role).size() >= count; },
                               std::chrono::seconds(2)))
      << count << " frames were not recorded in time";
  return recorder.Frames();
}

inline double Millis(BusClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace sim::test
