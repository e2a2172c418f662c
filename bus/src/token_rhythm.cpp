#include "bus/src/token_rhythm.h"

#include <algorithm>
#include <cmath>

#include "bus/src/clock.h"

namespace kvb {
namespace {

// Intervals that count as the beat: within this of their median, and at least this many of the last ones.
constexpr int64_t kBeatJitterMs = 1;
constexpr int kBeatQuorum = 5;
// A stamp is whole milliseconds: up to one of them is the stamp's, not the thread's.
constexpr double kStampSlackMs = 1.0;
// A late token moves the beat by a part of its lateness only, so the beat follows a slow drift of the
// master's clock but not one late wake-up.
constexpr double kDriftShare = 0.25;

} // namespace

double TokenRhythm::SteadyPeriod() const {
  if (mIntervalCount < kBeatQuorum) {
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
    if (std::llabs(sorted[i] - median) <= kBeatJitterMs) {
      sum += sorted[i];
      ++agreeing;
    }
  }
  if (agreeing < kBeatQuorum || median <= 0) {
    return 0;
  }
  return static_cast<double>(sum) / agreeing;
}

int64_t TokenRhythm::Judge(int64_t tokenMs, int64_t trafficEndMs) {
  if (mHeard) {
    mIntervals[mNextInterval] = tokenMs - mLastMs;
    mNextInterval = (mNextInterval + 1) % kIntervals;
    mIntervalCount = std::min(mIntervalCount + 1, kIntervals);
  }
  mHeard = true;
  mLastMs = tokenMs;
  const double period = SteadyPeriod();
  if (period <= 0 || !mHasBeat) {
    mHasBeat = period > 0;
    mBeatMs = static_cast<double>(tokenMs);
    return 0;
  }
  const double token = static_cast<double>(tokenMs);
  const double beats = std::max(1.0, std::round((token - mBeatMs) / period));
  const double expected = mBeatMs + beats * period;
  // The master sends its token once the line is free.
  double predicted = expected;
  if (trafficEndMs != TimeStamp::kNever) {
    predicted = std::max(predicted, static_cast<double>(trafficEndMs));
  }
  // A token is never early: an earlier one shows the beat itself was late.
  mBeatMs = token <= expected ? token : expected + (token - expected) * kDriftShare;
  const double late = token - predicted - kStampSlackMs;
  return late > 0 ? static_cast<int64_t>(std::ceil(late)) : 0;
}

void TokenRhythm::Forget() {
  *this = TokenRhythm();
}

} // namespace kvb
