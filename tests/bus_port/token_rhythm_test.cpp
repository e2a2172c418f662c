// The master's token beat: how much later than the beat a token came.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bus/src/clock.h"
#include "bus/src/token_rhythm.h"

namespace kvb {
namespace {

// Stamps in milliseconds for reading; the rhythm sees microseconds.
struct RhythmCase {
  const char *name;
  std::vector<double> stampsMs; // token stamps; the last one is judged
  int64_t lateUs;
};

void PrintTo(const RhythmCase &c, std::ostream *os) {
  *os << c.name;
}

int64_t Us(double ms) {
  return static_cast<int64_t>(std::llround(ms * 1000));
}

class Rhythm : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(Rhythm, LatenessAgainstTheBeat) {
  TokenRhythm rhythm;
  const auto &stamps = GetParam().stampsMs;
  for (size_t i = 0; i + 1 < stamps.size(); ++i) {
    (void)rhythm.Judge(Us(stamps[i]), TimeStamp::kNever);
  }
  EXPECT_EQ(rhythm.Judge(Us(stamps.back()), TimeStamp::kNever), GetParam().lateUs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rhythm,
    ::testing::Values(RhythmCase{"TooFewTokensToKnowTheBeat", {0, 20, 40, 67}, 0},
                      RhythmCase{"ThreeIntervalsAreEnough", {0, 20, 40, 60, 86}, 6000},
                      RhythmCase{"OnTheBeat", {0, 20, 40, 60, 80, 100, 120}, 0},
                      RhythmCase{"SixLate", {0, 20, 40, 60, 80, 100, 126}, 6000},
                      RhythmCase{"AFractionOfAMillisecondLate", {0, 20, 40, 60, 80, 100, 120.6}, 600},
                      RhythmCase{"WithinTheBeatsJitter", {0, 20, 40, 60, 80, 100, 120.2}, 0},
                      RhythmCase{"AMissedBeatIsNoLateness", {0, 20, 40, 60, 80, 100, 140}, 0},
                      RhythmCase{"LateByMoreThanHalfABeat", {0, 20, 40, 60, 80, 100, 132}, 12000},
                      RhythmCase{"ALateOneMovesTheBeatByAShare", {0, 20, 40, 60, 80, 100, 132, 148}, 7625},
                      RhythmCase{"AnEarlierTokenResetsTheBeat", {0, 20, 40, 60, 80, 100, 118, 138}, 0},
                      RhythmCase{"AnotherPeriodIsLearnt", {0, 20.1, 40.2, 60.3, 80.4, 100.5, 120.6}, 0},
                      RhythmCase{"NoSteadyBeat", {0, 20, 53, 70, 111, 136, 165, 187, 230}, 0},
                      // Every token late by another amount: the intervals agree on no beat, or on a
                      // wrong one; the beat known stays, moved by a share of each lateness (11 ms).
                      RhythmCase{"ABeatOnceKnownOutlastsLateTokens",
                                 {0, 20, 40, 60, 80, 100, 123, 147, 162, 188, 206, 231, 254, 272, 291},
                                 9179}),
    [](const auto &info) { return std::string(info.param.name); });

// A token found whole when the wait woke waited for an unknown time: seemingly early for the next
// beat, it is late for its own, and it does not move the beat; so many in a row that agree move it.
TEST(Rhythm, ATokenFoundWholeBeforeTheBeatIsLateForTheBeatBeforeIt) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t * 1000, TimeStamp::kNever);
  }
  EXPECT_EQ(rhythm.Judge(137'000, TimeStamp::kNever, true), 17'000);
  EXPECT_EQ(rhythm.Judge(157'000, TimeStamp::kNever, true), 17'000) << "the beat stayed";
  EXPECT_EQ(rhythm.Judge(160'000, TimeStamp::kNever), 0);
  EXPECT_EQ(rhythm.Judge(177'000, TimeStamp::kNever), 0) << "seen coming, it moves the beat";
  int64_t late = 0;
  for (int64_t t = 194'000; t < 194'000 + 20 * 20'000; t += 20'000) {
    late = rhythm.Judge(t, TimeStamp::kNever, true);
  }
  EXPECT_EQ(late, 0) << "a master that moved its beat is followed after a while";
}

TEST(Rhythm, ATokenBehindOtherTrafficIsLateOnlyAfterIt) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t * 1000, TimeStamp::kNever);
  }
  EXPECT_EQ(rhythm.Judge(127'000, 124'000), 3000) << "the line was busy until 124 ms";
  EXPECT_EQ(rhythm.Judge(147'000, TimeStamp::kNever), 0) << "the master may begin its beat afresh after it";
}

} // namespace
} // namespace kvb
