// The master's token beat: how much later than the beat a token came.
#include <gtest/gtest.h>

#include <vector>

#include "bus/src/clock.h"
#include "bus/src/token_rhythm.h"

namespace kvb {
namespace {

struct RhythmCase {
  const char *name;
  std::vector<int64_t> stamps; // token stamps; the last one is judged
  int64_t late;
};

void PrintTo(const RhythmCase &c, std::ostream *os) {
  *os << c.name;
}

class Rhythm : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(Rhythm, LatenessAgainstTheBeat) {
  TokenRhythm rhythm;
  const auto &stamps = GetParam().stamps;
  for (size_t i = 0; i + 1 < stamps.size(); ++i) {
    (void)rhythm.Judge(stamps[i], TimeStamp::kNever);
  }
  EXPECT_EQ(rhythm.Judge(stamps.back(), TimeStamp::kNever), GetParam().late);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rhythm,
    ::testing::Values(RhythmCase{"TooFewTokensToKnowTheBeat", {0, 20, 40, 67}, 0},
                      RhythmCase{"OnTheBeat", {0, 20, 40, 60, 80, 100, 120}, 0},
                      RhythmCase{"SixLate", {0, 20, 40, 60, 80, 100, 126}, 5},
                      RhythmCase{"AMissedBeatIsNoLateness", {0, 20, 40, 60, 80, 100, 140}, 0},
                      RhythmCase{"ALateOneDoesNotMoveTheBeat", {0, 20, 40, 60, 80, 100, 109, 140, 167}, 6},
                      RhythmCase{"AnEarlierTokenResetsTheBeat", {0, 20, 40, 60, 80, 100, 118, 138}, 0},
                      RhythmCase{"SlowDriftIsFollowed", {0, 21, 41, 62, 82, 103, 123, 144, 164, 185}, 0},
                      RhythmCase{"NoSteadyBeat", {0, 20, 53, 70, 111, 136, 165, 187, 230}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Rhythm, ATokenBehindOtherTrafficIsLateOnlyAfterIt) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t, TimeStamp::kNever);
  }
  EXPECT_EQ(rhythm.Judge(127, 124), 2) << "the line was busy until 124";
}

} // namespace
} // namespace kvb
