// The awake wait for a frame's last bytes, on a clock that moves a little at every look at it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/serial/awake_wait.h"

namespace sk::serial {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::chrono::nanoseconds kByte = 521us; // 19200 baud

struct AwakeCase {
  const char *name;
  size_t heldAtStart;                     // bytes the device holds when the wait begins
  std::optional<std::chrono::nanoseconds> // when the next byte comes after the start; none: never
      nextByteAfter;
  std::chrono::nanoseconds lateBy; // the bytes after it come this much behind the line's pace
  size_t wanted;
  size_t held;                            // what the wait returns
  std::chrono::nanoseconds returnsBefore; // it returns before this, counted from the start
  int mostLooks;                          // the device is asked at most this often
};

void PrintTo(const AwakeCase &c, std::ostream *os) {
  *os << c.name;
}

class Awake : public ::testing::TestWithParam<AwakeCase> {};

TEST_P(Awake, ReturnsOnceTheBytesAreThereAndNeverAfterItsEnd) {
  const AwakeCase &c = GetParam();
  const TimePoint start{};
  TimePoint now = start;
  const auto clock = [&now] {
    now += 1us; // every look at the clock costs a little
    return now;
  };
  int looks = 0;
  const auto waiting = [&] {
    ++looks;
    if (!c.nextByteAfter) {
      return c.heldAtStart;
    }
    const auto since = now - (start + *c.nextByteAfter);
    if (since < 0ns) {
      return c.heldAtStart;
    }
    return c.heldAtStart + 1 + static_cast<size_t>(since / (kByte + c.lateBy));
  };
  const AwakeWaitPlan plan{start + kByte * 4, start + kByte * 4 + kByte / 2, c.wanted};
  EXPECT_EQ(WaitAwake(plan, clock, waiting), c.held);
  EXPECT_LT(now - start, c.returnsBefore);
  EXPECT_LE(now, plan.end + 2us) << "the wait outlasted its end";
  EXPECT_LE(looks, c.mostLooks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Awake,
    ::testing::Values(
        // A token's first byte woke the wait; the four others come at the line's pace: the wait ends
        // with the last one (4 bytes' time), not at a sleep's end (4.5 bytes), and asks the device once.
        AwakeCase{"RestAtTheLinesPace", 1, kByte, 0ns, 5, 5, kByte * 4 + 5us, 1},
        // The device hands the bytes over a little late: asked in short steps until they are there.
        AwakeCase{"RestALittleLate", 1, kByte + 100us, 0ns, 5, 5, kByte * 4 + 100us + kAwakeStep + 5us, 4},
        // A byte that never comes: the wait gives up at its end with what came.
        AwakeCase{"LastByteNeverComes", 4, std::nullopt, 0ns, 5, 4, kByte * 4 + kByte / 2 + 5us,
                  static_cast<int>(kByte / 2 / kAwakeStep) + 2},
        // Bytes slower than the line's pace: what came by the end.
        AwakeCase{"SlowerThanThePace", 1, kByte, 400us, 5, 3, kByte * 4 + kByte / 2 + 5us,
                  static_cast<int>(kByte / 2 / kAwakeStep) + 2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace sk::serial
