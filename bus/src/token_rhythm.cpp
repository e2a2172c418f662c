#include "bus/src/token_rhythm.h"

#include <algorithm>
#include <cmath>

#include "bus/src/clock.h"

namespace kvb {
namespace {

// Intervals that count as the beat: within this of their median, and at least this many of the last
// ones, so that a beat is known from the fourth token on. A beat once known gives way only to most of
// the last intervals: late tokens can agree on another by chance.
constexpr int64_t kBeatJitterUs = 1000;
constexpr int kBeatQuorum = 3;
// What a token on time still varies by (the master's own pacing, the wait's wake-up).
constexpr double kOnTimeUs = 250;
// A token counts towards the next beat until three quarters of a period have passed: a token seen
// more than half a period late is late, not early for the beat after it.
constexpr double kLateReach = 0.25;
// A late token moves the beat by a part of its lateness only, so the beat follows a slow drift of the
// master's clock but not a run of late wake-ups.
constexpr double kDriftShare = 1.0 / 32;
// A token found whole before the beat is late for the beat before it, unless so many in a row agree
// that the master's beat has moved.
constexpr int kEarlyWholeToMove = 16;

} // namespace

double TokenRhythm::SteadyPeriod() const {
  const int quorum = mPeriodUs > 0 ? std::max(kBeatQuorum, mIntervalCount / 2 + 1) : kBeatQuorum;
  if (mIntervalCount < quorum) {
    return 0;
  }
  int64_t sorted[kIntervals];
  for (int i = 0; i < mIntervalCount; ++i) { // a handful of values: insertion keeps it simple
    int at = i;
    while (at > 0 && sorted[at - 1] > mIntervals[i]) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = mIntervals[i];
  }
  const int64_t median = sorted[mIntervalCount / 2];
  int64_t sum = 0;
  int agreeing = 0;
  for (int i = 0; i < mIntervalCount; ++i) {
    if (std::llabs(sorted[i] - median) <= kBeatJitterUs) {
      sum += sorted[i];
      ++agreeing;
    }
  }
  if (agreeing < quorum || median <= 0) {
    return 0;
  }
  return static_cast<double>(sum) / agreeing;
}

int64_t TokenRhythm::Judge(int64_t tokenUs, int64_t trafficEndUs, bool foundWhole) {
  // The token is judged against the beat the tokens before it taught; its own interval teaches the
  // next one. Late tokens upset the intervals, not the master's beat: a beat once known stays until
  // the tokens agree on another.
  if (const double steady = SteadyPeriod(); steady > 0) {
    mPeriodUs = steady;
  }
  const double period = mPeriodUs;
  if (mHeard) {
    mIntervals[mNextInterval] = tokenUs - mLastUs;
    mNextInterval = (mNextInterval + 1) % kIntervals;
    mIntervalCount = std::min(mIntervalCount + 1, kIntervals);
  }
  mHeard = true;
  mLastUs = tokenUs;
  if (period <= 0) {
    mBeatUs = static_cast<double>(tokenUs);
    return 0;
  }
  const double token = static_cast<double>(tokenUs);
  const double beats = std::max(1.0, std::round((token - mBeatUs) / period - kLateReach));
  const double expected = mBeatUs + beats * period;
  // The master sends its token once the line is free.
  double predicted = expected;
  if (trafficEndUs != TimeStamp::kNever) {
    predicted = std::max(predicted, static_cast<double>(trafficEndUs));
  }
  // A token seen coming before the beat shows the beat itself was late; one found whole waited for an
  // unknown time, and a wait that woke more than three quarters of a beat late finds it there.
  if (foundWhole && token < expected - kOnTimeUs && ++mEarlyWhole < kEarlyWholeToMove) {
    return static_cast<int64_t>(std::ceil(token - (expected - period)));
  }
  mEarlyWhole = 0;
  // One behind other traffic may have begun the master's beat afresh; any other moves the beat by a
  // share of its lateness.
  mBeatUs = token <= expected || predicted > expected ? token : expected + (token - expected) * kDriftShare;
  const double late = token - predicted;
  return late > kOnTimeUs ? static_cast<int64_t>(std::ceil(late)) : 0;
}

void TokenRhythm::Forget() {
  *this = TokenRhythm();
}

} // namespace kvb
