#pragma once
// Bus-variant detection as a pure part: what the listening windows saw goes in (frames, frame errors,
// bytes, the end of a window), and what follows comes out (events to post, trace lines, the position
// telegram to expect, the verdict). The port thread carries the verdicts out: line settings, the
// switch-over telegram, the send slot.
//
// A round of phases that heard any byte never ends as bus master (the line is not silent), and a port
// that detection made bus master goes back to detection as soon as it hears another master's traffic.
#include <cstdint>
#include <vector>

#include "bus/src/bus_type.h"
#include "bus/src/frame_record.h"

namespace kvb {

struct BusEvent {
  uint32_t code;
  int32_t value;
  friend bool operator==(const BusEvent &, const BusEvent &) = default;
};

struct TraceLine {
  int level;
  const char *tag;
  const char *text;
};

// When free to send follows a decision.
enum class FreeToSend { Never, Always, UnlessQueued };

struct DetectionStep {
  enum class Verdict {
    Listen,     // nothing decided; the window goes on
    NextPhase,  // open the listening window of `type`
    SwitchOver, // send the DESA switch-over telegram, then phase 1
    Decided,    // the bus is `type`; its line settings are already those of the phase
    BusMaster,  // become bus master (`afterError`: the window ended with a frame error)
  };

  std::vector<BusEvent> events; // to post before the verdict is carried out, in order
  std::vector<TraceLine> traces;
  // Set: the frame reader now expects this position telegram (the request's time is stamped).
  bool expectPosition = false;
  int32_t positionState = kPositionNone;
  Verdict verdict = Verdict::Listen;
  BusType type = BusType::None;
  FreeToSend freeToSend = FreeToSend::Never;
  bool afterError = false;
};

class BusDetection {
public:
  // autoDetect: the connect asked for detection (type 0 or below); only then may it end as bus master.
  explicit BusDetection(bool autoDetect = true) : mAutoDetect(autoDetect) {}

  // A listening configuration of `type` was applied: what the window saw is forgotten. Phase 1 also
  // begins a new round, whose bytes decide whether a line that was a slave bus counts as silent.
  void StartWindow(BusType type);
  // An error-free frame during a phase.
  [[nodiscard]] DetectionStep FrameSeen(BusType phase, const FrameRecord &frame);
  // A frame with an error flag during a phase.
  void FrameErrorSeen() { mSyncError = true; }
  // Bytes read during a phase, framed or not.
  void BytesHeard() { mHeardInRound = true; }
  // The end of the window of a phase.
  [[nodiscard]] DetectionStep WindowEnded(BusType phase) const;
  // The port works as `type` (connected with a fixed type, or decided): a slave-side type marks the line.
  void WorkingAs(BusType type);

  // A frame on a port that detection made bus master: true when it is another master's traffic (the
  // hand-over token, position traffic, or a frame for a station that is not asked), so detection
  // must run again before the port sends. answerAddressOk: the frame passes the answer address rule.
  [[nodiscard]] bool AnotherMasterHeard(const FrameRecord &frame, bool answerAddressOk) const;

  bool LineWasSlaveBus() const { return mLineWasSlaveBus; }

private:
  DetectionStep decidePhase1() const;
  DetectionStep decidePhase2() const;
  DetectionStep decidePhase3() const;
  DetectionStep DecideDes(BusType type, const char *text, FreeToSend freeToSend) const;
  DetectionStep SwitchOver(int32_t status) const;
  DetectionStep BusMaster(bool afterError) const;

  const bool mAutoDetect;
  bool mTokenSeen = false;
  bool mPdRequestSeen = false;
  bool mPdPositionSeen = false;
  bool mDesRequestSeen = false;
  bool mDesaPositionSeen = false;
  bool mDesbPositionSeen = false;
  bool mSyncError = false;
  bool mHeardInRound = false;
  bool mLineWasSlaveBus = false;
};

} // namespace kvb
