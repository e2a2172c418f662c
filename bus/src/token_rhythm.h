#pragma once
// The bus master's beat of hand-over tokens, learnt from their arrival stamps. A stamp is taken when
// the port thread's wait sees the bytes; a thread that woke late stamps late and cannot tell, but the
// beat can: a token later than the beat predicts was seen late by that much, unless the line was
// still busy with other traffic until then. On a bus without a steady beat nothing is judged.
//
// Only stamps that show the token's arrival teach the beat: on a line whose bytes come as the line
// brings them, a token whose wait woke on its first bytes. A token that waited whole was seen an
// unknown time late; it is judged, counted as the beat after the token before it, and teaches nothing.
#include <cstdint>
#include <limits>

namespace kvb {

// How the port's wait saw a token's bytes.
enum class TokenSight {
  Coming, // the wait woke on its first byte, the first of its read
  Whole,  // all its bytes already waited when the wait woke
  Unsure, // the read does not tell how long its bytes waited
  Behind, // other bytes came before it in its read (another frame's end, another token)
};

class TokenRhythm {
public:
  // What a token judged without a beat on a line that shows its tokens coming is late by: too late
  // for any window.
  static constexpr int64_t kUnknownLateUs = 1'000'000;

  // A token whose first byte was stamped at tokenUs; trafficEndUs is when the frame before it ended
  // (TimeStamp::kNever: none heard). Returns how many microseconds later than the beat it came (0:
  // on time, or no steady beat yet).
  int64_t Judge(int64_t tokenUs, int64_t trafficEndUs, TokenSight sight = TokenSight::Unsure);
  // The beat is learnt afresh (another bus type, a new line).
  void Forget();
  // When the last token judged was due by the beat (TimeStamp::kNever: no steady beat); for probes.
  int64_t LastPredictedUs() const { return mPredictedUs; }

private:
  // The beat period in microseconds when enough recent intervals agree; 0: they do not.
  double SteadyPeriod() const;
  void Learn(int64_t tokenUs);

  static constexpr int kIntervals = 8;
  static constexpr int kLateRun = 4;
  int64_t mIntervals[kIntervals] = {};
  int mIntervalCount = 0;
  int mNextInterval = 0;
  bool mLearnt = false;         // a token taught the beat
  bool mLastLearnt = false;     // and it was the last token judged
  int64_t mLastLearntUs = 0;    // its stamp
  int64_t mLastLearntIndex = 0; // and its beat's number
  bool mShowsComing = false;    // the line showed a token coming: tokens that waited are suspect
  int64_t mIndex = 0;           // the beat of the last token judged, counted from the first
  bool mBeatKnown = false;
  double mBeatUs = 0; // the beat numbered mBeatIndex, or where it is judged to be
  int64_t mBeatIndex = 0;
  double mPeriodUs = 0;
  double mLateRun[kLateRun] = {}; // how late the teaching tokens since the beat last moved came
  int mLateCount = 0;
  int mEarlyWhole = 0; // tokens found whole in a row that came before the beat
  // The last tokens seen coming: a token that waited is judged against the earliest beat they show,
  // as the beat itself may have followed a few late ones.
  static constexpr int kComingKept = 8;
  struct Seen {
    int64_t us;
    int64_t index;
  };
  Seen mComing[kComingKept] = {};
  int mComingCount = 0;
  int mNextComing = 0;
  int64_t mPredictedUs = std::numeric_limits<int64_t>::min(); // TimeStamp::kNever
};

} // namespace kvb
