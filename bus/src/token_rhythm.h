#pragma once
// The bus master's beat of hand-over tokens, learnt from their arrival stamps. A stamp is taken when
// the port thread's wait sees the bytes; a thread that woke late stamps late and cannot tell, but the
// beat can: a token later than the beat predicts was read late by that much, unless the line was
// still busy with other traffic until then. On a bus without a steady beat nothing is judged.
#include <cstdint>

namespace kvb {

class TokenRhythm {
public:
  // A token whose first byte was stamped at tokenMs; trafficEndMs is when the frame before it ended
  // (TimeStamp::kNever: none heard). Returns how many milliseconds later than the beat it came, beyond
  // the stamps' own millisecond of resolution (0: on time, or no steady beat yet).
  int64_t Judge(int64_t tokenMs, int64_t trafficEndMs);
  // The beat is learnt afresh (another bus type, a new line).
  void Forget();

private:
  // The beat period in ms when most recent intervals agree; 0: no steady beat.
  double SteadyPeriod() const;

  static constexpr int kIntervals = 8;
  int64_t mIntervals[kIntervals] = {};
  int mIntervalCount = 0;
  int mNextInterval = 0;
  bool mHeard = false;
  int64_t mLastMs = 0;
  bool mHasBeat = false;
  double mBeatMs = 0;
};

} // namespace kvb
