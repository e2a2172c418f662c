#pragma once
// The bus master's beat of hand-over tokens, learnt from their arrival stamps. A stamp is taken when
// the port thread's wait sees the bytes; a thread that woke late stamps late and cannot tell, but the
// beat can: a token later than the beat predicts was seen late by that much, unless the line was
// still busy with other traffic until then. On a bus without a steady beat nothing is judged.
#include <cstdint>

namespace kvb {

class TokenRhythm {
public:
  // A token whose first byte was stamped at tokenUs; trafficEndUs is when the frame before it ended
  // (TimeStamp::kNever: none heard); foundWhole: all its bytes already waited when the port's wait
  // woke. Returns how many microseconds later than the beat it came (0: on time within the beat's own
  // jitter, or no steady beat yet).
  int64_t Judge(int64_t tokenUs, int64_t trafficEndUs, bool foundWhole = false);
  // The beat is learnt afresh (another bus type, a new line).
  void Forget();

private:
  // The beat period in microseconds when enough recent intervals agree; 0: they do not.
  double SteadyPeriod() const;

  static constexpr int kIntervals = 8;
  int64_t mIntervals[kIntervals] = {};
  int mIntervalCount = 0;
  int mNextInterval = 0;
  bool mHeard = false;
  int64_t mLastUs = 0;
  double mBeatUs = 0; // the last token on the beat, or where the beat is judged to be
  double mPeriodUs = 0;
  int mEarlyWhole = 0; // tokens found whole in a row that came before the beat
};

} // namespace kvb
