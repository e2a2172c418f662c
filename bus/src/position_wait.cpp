/*
 * Finds when the wait for a position telegram ends: the request time plus the limit for its kind,
 * plus one millisecond while bytes are held.
 */
#include "bus/src/position_wait.h"

namespace kvb {
namespace {

constexpr int64_t kPdPositionMs = 5;
constexpr int64_t kDesPositionMs = 4;

} // namespace

void PositionWait::Await(int32_t state, int64_t requestMs) {
  if (state != kPositionNone) {
    mRequestTime.Set(requestMs);
  }
  mState = state;
}

std::optional<int64_t> PositionWait::EndsAtMs(bool bytesHeld) const {
  if (!Awaiting()) {
    return std::nullopt;
  }
  const int64_t limit = mState == kPositionPd ? kPdPositionMs : kDesPositionMs;
  // For example, a PD request at 100 ms with bytes held ends at 106.
  return mRequestTime.Ms() + limit + (bytesHeld ? 1 : 0);
}

bool PositionWait::Overdue(bool bytesHeld) const {
  const auto end = EndsAtMs(bytesHeld);
  return end && mClock.NowMs() >= *end;
}

} // namespace kvb
