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
  EXPECT_EQ(rhythm.Judge(137'000, TimeStamp::kNever, TokenSight::Whole), 17'000);
  EXPECT_EQ(rhythm.Judge(157'000, TimeStamp::kNever, TokenSight::Whole), 17'000) << "the beat stayed";
  EXPECT_EQ(rhythm.Judge(160'000, TimeStamp::kNever), 0);
  EXPECT_EQ(rhythm.Judge(177'000, TimeStamp::kNever), 0) << "seen coming, it moves the beat";
  int64_t late = 0;
  for (int64_t t = 194'000; t < 194'000 + 20 * 20'000; t += 20'000) {
    late = rhythm.Judge(t, TimeStamp::kNever, TokenSight::Whole);
  }
  EXPECT_EQ(late, 0) << "a master that moved its beat is followed after a while";
}

// On a line that shows its tokens coming, a token whose bytes all waited when the wait woke was seen
// an unknown time late: it is the beat after the token before it, however late that makes it, and it
// teaches the beat nothing.
struct WaitedCase {
  const char *name;
  std::vector<double> waitedMs; // tokens that waited, after tokens seen coming at 0, 20, ..., 100
  int64_t lastLateUs;           // how late the last of them is judged
};

void PrintTo(const WaitedCase &c, std::ostream *os) {
  *os << c.name;
}

class Waited : public ::testing::TestWithParam<WaitedCase> {};

TEST_P(Waited, ATokenThatWaitedIsTheBeatAfterTheOneBefore) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t * 1000, TimeStamp::kNever, TokenSight::Coming);
  }
  const auto &waited = GetParam().waitedMs;
  int64_t late = -1;
  for (const double ms : waited) {
    late = rhythm.Judge(Us(ms), TimeStamp::kNever, TokenSight::Whole);
  }
  EXPECT_EQ(late, GetParam().lastLateUs);
}

INSTANTIATE_TEST_SUITE_P(Table, Waited,
                         ::testing::Values(WaitedCase{"SixLate", {126}, 6000},
                                           // Seemingly early for the beat after: the wait woke more than
                                           // three quarters of a period late.
                                           WaitedCase{"SixteenLate", {136}, 16000},
                                           WaitedCase{"TwentyOneLate", {141}, 21000},
                                           // Late ones in a row do not move the beat.
                                           WaitedCase{"ARunOfLateOnes", {126, 146, 166, 186, 206}, 6000},
                                           WaitedCase{"OnTheBeat", {120, 140}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Rhythm, ATokenThatWaitedBeforeTheBeatIsKnownIsNotTrusted) {
  TokenRhythm rhythm;
  (void)rhythm.Judge(0, TimeStamp::kNever, TokenSight::Coming);
  EXPECT_EQ(rhythm.Judge(21'000, TimeStamp::kNever, TokenSight::Whole), TokenRhythm::kUnknownLateUs);
  EXPECT_EQ(rhythm.Judge(40'000, TimeStamp::kNever, TokenSight::Unsure), TokenRhythm::kUnknownLateUs);
  EXPECT_EQ(rhythm.Judge(60'000, TimeStamp::kNever, TokenSight::Behind), TokenRhythm::kUnknownLateUs);
}

// The first tokens of a line, before any beat is known: only a wait that woke on a token's first byte
// shows when it came. One found whole waited at least its own length, also on a line that hands its
// bytes over whole; once such a line has taught the beat, its tokens are judged against it.
TEST(Rhythm, BeforeTheBeatIsKnownATokenFoundWholeIsNotTrusted) {
  {
    TokenRhythm rhythm;
    EXPECT_EQ(rhythm.Judge(0, TimeStamp::kNever, TokenSight::Coming), 0) << "a fresh wake-up is on time";
  }
  {
    TokenRhythm rhythm;
    EXPECT_EQ(rhythm.Judge(0, TimeStamp::kNever, TokenSight::Whole), TokenRhythm::kUnknownLateUs);
  }
  TokenRhythm rhythm;
  int64_t late = 0;
  for (int64_t t = 0; t <= 60; t += 20) {
    late = rhythm.Judge(t * 1000, TimeStamp::kNever, TokenSight::Whole);
    EXPECT_EQ(late, TokenRhythm::kUnknownLateUs) << "token at " << t << " ms";
  }
  EXPECT_EQ(rhythm.Judge(80'000, TimeStamp::kNever, TokenSight::Whole), 0) << "on the beat they taught";
  EXPECT_EQ(rhythm.Judge(103'000, TimeStamp::kNever, TokenSight::Whole), 3000);
}

// The beat follows tokens seen coming: one before it moves it at once; several in a row after it
// move it by the least of their lateness, so a master that moved its beat later is followed.
TEST(Rhythm, TokensSeenComingLateInARowMoveTheBeatByTheLeast) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t * 1000, TimeStamp::kNever, TokenSight::Coming);
  }
  EXPECT_EQ(rhythm.Judge(123'000, TimeStamp::kNever, TokenSight::Coming), 3000);
  EXPECT_EQ(rhythm.Judge(145'000, TimeStamp::kNever, TokenSight::Coming), 5000) << "the beat stayed";
  EXPECT_EQ(rhythm.Judge(163'000, TimeStamp::kNever, TokenSight::Coming), 3000);
  EXPECT_EQ(rhythm.Judge(186'000, TimeStamp::kNever, TokenSight::Coming), 6000);
  EXPECT_EQ(rhythm.Judge(203'000, TimeStamp::kNever, TokenSight::Coming), 0) << "moved by 3 ms";
  EXPECT_EQ(rhythm.Judge(224'000, TimeStamp::kNever, TokenSight::Whole), 4000)
      << "one that waited still counts from the earlier tokens seen coming";
  EXPECT_EQ(rhythm.Judge(239'000, TimeStamp::kNever, TokenSight::Coming), 0) << "one before the beat";
  EXPECT_EQ(rhythm.Judge(260'000, TimeStamp::kNever, TokenSight::Whole), 1000);
}

// A token that waited is judged against the earliest beat the last tokens seen coming show: a late
// one among them that moved the beat does not excuse it.
TEST(Rhythm, ATokenThatWaitedIsJudgedAgainstTheEarliestTokenSeenComing) {
  TokenRhythm rhythm;
  for (int64_t t = 0; t <= 100; t += 20) {
    (void)rhythm.Judge(t * 1000, TimeStamp::kNever, TokenSight::Coming);
  }
  // Behind the port's own exchange: the beat begins afresh at it.
  EXPECT_EQ(rhythm.Judge(123'000, 123'000, TokenSight::Coming), 0);
  EXPECT_EQ(rhythm.Judge(146'000, TimeStamp::kNever, TokenSight::Whole), 6000);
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
