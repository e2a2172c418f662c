// What the recording tells a benchmark: the delays from a token to the library's frame behind it.
#include <gtest/gtest.h>

#include "sim/bus/frame_recorder.h"

namespace sim::test {
namespace {

using namespace std::chrono_literals;

// Turns offsets from the bus clock's epoch into first- and last-byte times. Tests fill in bytes
// and delivery themselves where they need them.
RecordedFrame Frame(Direction direction, FrameRole role, BusClock::duration first, BusClock::duration last) {
  RecordedFrame frame;
  frame.direction = direction;
  frame.role = role;
  frame.firstByte = BusClock::time_point(first);
  frame.lastByte = BusClock::time_point(last);
  return frame;
}

// Traced delays: the token ends at 2 ms and the request starts at 3 ms, giving 1 ms. The token
// ending at 42 ms is followed at 42.5 ms, giving 500 us. The token at 20 ms is followed by another
// token and the last one by nothing, so neither counts; the Other frame follows an answer.
TEST(HandOverDelays, CountOnlyFramesRightBehindAToken) {
  const std::vector<RecordedFrame> frames = {
      Frame(Direction::ToLibrary, FrameRole::Token, 0ms, 2ms),
      Frame(Direction::FromLibrary, FrameRole::Request, 3ms, 3ms), // 1 ms after the token
      Frame(Direction::ToLibrary, FrameRole::Answer, 6ms, 9ms),
      Frame(Direction::FromLibrary, FrameRole::Other, 10ms, 10ms), // behind an answer: not a hand-over
      Frame(Direction::ToLibrary, FrameRole::Token, 20ms, 22ms),   // unused token
      Frame(Direction::ToLibrary, FrameRole::Token, 40ms, 42ms),
      Frame(Direction::FromLibrary, FrameRole::Request, 42500us, 42500us),
      Frame(Direction::ToLibrary, FrameRole::Token, 60ms, 62ms),
  };
  EXPECT_EQ(HandOverDelays(frames), (std::vector<std::chrono::nanoseconds>{1ms, 500us}));
  EXPECT_TRUE(HandOverDelays({}).empty());
}

// Times are written relative to the origin passed to Write, in microseconds. The token's first
// byte at 1500 us with origin 1 ms prints 500, and the lost frame at 4 ms prints 3000. An
// undelivered frame is marked before its bytes.
TEST(FrameRecorder, WritesOneLinePerFrameWithTimeDirectionRoleAndBytes) {
  FrameRecorder recorder;
  auto token = Frame(Direction::ToLibrary, FrameRole::Token, 1500us, 3ms);
  token.bytes = {0x10, 0x00, 0x30, 0x30, 0x04};
  auto lost = Frame(Direction::FromLibrary, FrameRole::Other, 4ms, 4ms);
  lost.bytes = {0xCB};
  lost.delivered = false;
  recorder.Add(token);
  recorder.Add(lost);
  std::ostringstream out;
  recorder.Write(out, BusClock::time_point(1ms));
  EXPECT_EQ(out.str(), "         500 -> token             10 00 30 30 04\n"
                       "        3000 <- other            (not delivered) CB\n");
}

} // namespace
} // namespace sim::test
