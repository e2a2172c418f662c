#pragma once
// A run of requests in a row that got no usable answer (time-outs, lost replies, stray answers). It
// ends a request at its limit-th miss, but never before the run has lasted one reply time-out: a burst
// of lost replies on a loaded machine costs retries, as a silent controller costs its time-outs.
#include <cstdint>
#include <optional>

class MissRun {
public:
  explicit MissRun(int32_t limit) : mLimit(limit) {}
  // Counts one more miss; false when the run has reached its end.
  bool Another();
  void Reset();

private:
  int32_t mLimit;
  int32_t mMisses = 0;
  std::optional<int64_t> mSince;
};
