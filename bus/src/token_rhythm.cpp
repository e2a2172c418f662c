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
// A late token whose stamp may itself be late moves the beat by a part of its lateness only, so the
// beat follows a slow drift of the master's clock but not a run of late wake-ups.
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

// The interval since the token that taught last, per beat: consecutive tokens until the period is
// known, then any, divided by the beats between them.
void TokenRhythm::Learn(int64_t tokenUs) {
  if (mLearnt) {
    const int64_t interval = tokenUs - mLastLearntUs;
    const int64_t beats = mPeriodUs > 0 ? std::llround(static_cast<double>(interval) / mPeriodUs)
                          : mLastLearnt ? 1
                                        : 0;
    if (beats >= 1) {
      mIntervals[mNextInterval] = interval / beats;
      mNextInterval = (mNextInterval + 1) % kIntervals;
      mIntervalCount = std::min(mIntervalCount + 1, kIntervals);
    }
  }
  mLearnt = true;
  mLastLearntUs = tokenUs;
}

int64_t TokenRhythm::Judge(int64_t tokenUs, int64_t trafficEndUs, TokenSight sight) {
  const bool coming = sight == TokenSight::Coming;
  mShowsComing = mShowsComing || coming;
  // On a line that hands bytes over whole, every token that began its read teaches, as nothing shows
  // which of them waited.
  const bool teaches = coming || (!mShowsComing && sight != TokenSight::Behind);
  // The token is judged against the beat the tokens before it taught; its own interval teaches the
  // next one. A beat once known stays until the tokens agree on another.
  if (const double steady = SteadyPeriod(); steady > 0) {
    mPeriodUs = steady;
  }
  if (teaches) {
    Learn(tokenUs);
  }
  mLastLearnt = teaches;
  const double period = mPeriodUs;
  mPredictedUs = TimeStamp::kNever;
  if (period <= 0 || !mBeatKnown) {
    ++mIndex;
    if (teaches) {
      mBeatUs = static_cast<double>(tokenUs);
      mBeatIndex = mIndex;
      mBeatKnown = true;
    }
    // One that waited on a line that shows its tokens coming may be as late as any, and one found
    // whole waited at least its own length, on any line: without a beat nothing tells how long.
    return (mShowsComing && !teaches) || sight == TokenSight::Whole ? kUnknownLateUs : 0;
  }
  const double token = static_cast<double>(tokenUs);
  // A token that waited is the beat after the token before it: its stamp cannot tell how long it
  // waited, and the master is never early. Others count towards the nearest beat.
  int64_t index = mIndex + 1;
  if (teaches || !mShowsComing) {
    index = std::max(index, mBeatIndex +
                                std::max<int64_t>(1, std::llround((token - mBeatUs) / period - kLateReach)));
  }
  double expected = mBeatUs + static_cast<double>(index - mBeatIndex) * period;
  if (!teaches && mShowsComing) {
    for (int i = 0; i < mComingCount; ++i) {
      expected = std::min(expected, static_cast<double>(mComing[i].us) +
                                        static_cast<double>(index - mComing[i].index) * period);
    }
  }
  // The master sends its token once the line is free.
  double predicted = expected;
  if (trafficEndUs != TimeStamp::kNever) {
    predicted = std::max(predicted, static_cast<double>(trafficEndUs));
  }
  mPredictedUs = std::llround(predicted);
  // A token found whole before the beat on a line that hands bytes over whole is late for the beat
  // before it: a wait that woke more than three quarters of a beat late finds it there.
  if (!mShowsComing && sight == TokenSight::Whole && token < expected - kOnTimeUs &&
      ++mEarlyWhole < kEarlyWholeToMove) {
    mIndex = index - 1;
    return static_cast<int64_t>(std::ceil(token - (expected - period)));
  }
  mEarlyWhole = 0;
  mIndex = index;
  if (coming) {
    mComing[mNextComing] = {tokenUs, index};
    mNextComing = (mNextComing + 1) % kComingKept;
    mComingCount = std::min(mComingCount + 1, kComingKept);
  }
  if (teaches) {
    if (token <= expected || predicted > expected) {
      // Seen coming before the beat, or behind other traffic, where the master may begin its beat
      // afresh.
      mBeatUs = token;
      mLateCount = 0;
    } else if (coming) {
      // Seen coming late: the beat moves only once several in a row came late, and by the least.
      mLateRun[mLateCount++] = token - expected;
      mBeatUs = expected;
      if (mLateCount == kLateRun) {
        mBeatUs += *std::min_element(mLateRun, mLateRun + kLateRun);
        mLateCount = 0;
      }
    } else {
      mBeatUs = expected + (token - expected) * kDriftShare;
    }
    mBeatIndex = index;
  }
  const double late = token - predicted;
  return late > kOnTimeUs ? static_cast<int64_t>(std::ceil(late)) : 0;
}

void TokenRhythm::Forget() {
  *this = TokenRhythm();
}

} // namespace kvb
