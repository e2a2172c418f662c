/*
 * Turns what each listening window saw into a DetectionStep: FrameSeen records frame kinds in
 * per-window flags and returns status events and position expectations, and WindowEnded reads
 * those flags to choose the verdict for phase 1, 2 or 3. StartWindow must run when each window's
 * configuration is applied, because it clears the flags the decisions read. Phase 1 settles on a
 * slave bus or moves on. Phases 2 and 3 settle on a DES variant, ask for a switch-over, or move
 * on, and only phase 3 can end as bus master.
 */
#include "bus/src/bus_detection.h"

namespace kvb {
namespace {

// Builds a step with no events or traces that only opens the window of `phase`.
DetectionStep NextPhase(BusType phase) {
  DetectionStep step;
  step.verdict = DetectionStep::Verdict::NextPhase;
  step.type = phase;
  return step;
}

} // namespace

void BusDetection::StartWindow(BusType type) {
  // Each decision must see only the frames of its own window; mLineWasSlaveBus is deliberately
  // left untouched.
  mTokenSeen = mPdRequestSeen = mPdPositionSeen = mDesRequestSeen = false;
  mDesaPositionSeen = mDesbPositionSeen = mSyncError = false;
  // Only phase 1 clears the heard flag, so bytes heard in any of phases 1 to 3 count toward one
  // round: a byte heard in phase 2 still keeps phase 3 from ending as bus master.
  if (type == BusType::Phase1) {
    mHeardInRound = false;
  }
}

void BusDetection::WorkingAs(BusType type) {
  // Only ever set, never cleared here, so the mark outlasts later rounds; it changes only the
  // wording of the not-silent trace.
  if (IsSlaveSide(type)) {
    mLineWasSlaveBus = true;
  }
}

DetectionStep BusDetection::FrameSeen(BusType phase, const FrameRecord &frame) {
  DetectionStep step;
  const bool phase1 = phase == BusType::Phase1;
  // expect: a request makes the frame reader wait for the matching position telegram.
  const auto expect = [&](int32_t state, const char *tag, const char *text) {
    step.expectPosition = true;
    step.positionState = state;
    step.traces.push_back({4, tag, text});
  };
  // position: the status event goes out only for the first such telegram in a window, and the
  // reader returns to expecting no position.
  const auto position = [&](bool &seen, int32_t status, const char *tag, const char *text) {
    if (!seen) {
      step.events.push_back({KVB_EVENT_STATUS, status});
    }
    seen = true;
    step.expectPosition = true;
    step.positionState = kPositionNone;
    step.traces.push_back({4, tag, text});
  };
  switch (frame.kind) {
  case FrameKind::Short:
    // Only a token counts among short frames, and only the first token in a window posts its
    // status event.
    if (frame.IsToken()) {
      if (!mTokenSeen) {
        step.events.push_back({KVB_EVENT_STATUS, KVB_STATUS_TOKEN_SEEN});
      }
      mTokenSeen = true;
    }
    break;
  case FrameKind::PdRequest:
    // PD requests and positions matter only in phase 1; later phases ignore them.
    if (phase1) {
      mPdRequestSeen = true;
      expect(kPositionPd, "Buserkennung I", "PD Anfrage erkannt schalte auf PD Pos Erkennung");
    }
    break;
  case FrameKind::PdPos:
    if (phase1) {
      position(mPdPositionSeen, KVB_STATUS_PD_POSITION, "Buserkennung I",
               "PD Pos erkannt schalte auf Normale Erkennung");
    }
    break;
  case FrameKind::DesaRequest:
    // DESA and DESB requests share one flag; the phase decides later which variant a bare request
    // means.
    mDesRequestSeen = true;
    expect(kPositionDesa, "Buserkennung 2,3", "DESA Anfrage erkannt schalte auf DESA Pos Erkennung");
    break;
  case FrameKind::DesaPos:
    position(mDesaPositionSeen, KVB_STATUS_DESA_POSITION, "Buserkennung 2,3",
             "DESA Pos erkannt schalte auf Normale Erkennung");
    break;
  case FrameKind::DesbRequest:
    mDesRequestSeen = true;
    expect(kPositionDesb, "Buserkennung 2,3",
           phase1 ? "DESB Anfrage erkannt schalte auf DESB Pos Erkennung"
                  : "DESB Anfrage erkannt schalte auf DESA Pos Erkennung");
    break;
  case FrameKind::DesbPos:
    position(mDesbPositionSeen, KVB_STATUS_DESB_POSITION, "Buserkennung 2,3",
             "DESB Pos erkannt schalte auf Normale Erkennung");
    break;
  default:
    break;
  }
  return step;
}

DetectionStep BusDetection::WindowEnded(BusType phase) const {
  switch (phase) {
  case BusType::Phase1:
    return decidePhase1();
  case BusType::Phase2:
    return decidePhase2();
  case BusType::Phase3:
    return decidePhase3();
  default:
    return {};
  }
}

DetectionStep BusDetection::decidePhase1() const {
  // Slave needs token or PD traffic, no frame error and no DES request; a token plus a DESA
  // request, for example, goes on to phase 2.
  if ((mTokenSeen || mPdRequestSeen || mPdPositionSeen) && !mSyncError && !mDesRequestSeen) {
    DetectionStep step;
    step.verdict = DetectionStep::Verdict::Decided;
    step.type = BusType::Slave;
    step.freeToSend = FreeToSend::UnlessQueued;
    step.traces.push_back({4, "KVB_EVENT_CONNECTED", "Bustyp Slave"});
    return step;
  }
  return NextPhase(BusType::Phase2);
}

DetectionStep BusDetection::DecideDes(BusType type, const char *text, FreeToSend freeToSend) const {
  DetectionStep step;
  step.verdict = DetectionStep::Verdict::Decided;
  step.type = type;
  step.freeToSend = freeToSend;
  step.traces.push_back({4, "KVB_EVENT_CONNECTED", text});
  return step;
}

DetectionStep BusDetection::SwitchOver(int32_t status) const {
  DetectionStep step;
  step.verdict = DetectionStep::Verdict::SwitchOver;
  step.type = BusType::Phase1;
  step.events.push_back({KVB_EVENT_STATUS, status});
  return step;
}

DetectionStep BusDetection::decidePhase2() const {
  // A token in the window makes the decided DES bus free to send at once; without one, never.
  const FreeToSend withToken = mTokenSeen ? FreeToSend::Always : FreeToSend::Never;
  // A frame error outranks every DES finding in the window.
  if (mSyncError) {
    return NextPhase(BusType::Phase3);
  }
  // A position telegram outranks a bare request, and DESA is checked before DESB.
  if (mDesaPositionSeen) {
    return DecideDes(BusType::DesA19200, "Bustyp DESA 19200", withToken);
  }
  if (mDesbPositionSeen) {
    return DecideDes(BusType::DesB19200, "Bustyp DESB 19200", withToken);
  }
  // A request with a token but no position settles on DESA at 19200; phase 3 picks DESB in the
  // same case.
  if (mDesRequestSeen && mTokenSeen) {
    return DecideDes(BusType::DesA19200, "Bustyp DESA 19200", FreeToSend::Always);
  }
  // A request heard without token or position: post the switch-over status, send the telegram and
  // start again at phase 1.
  if (mDesRequestSeen) {
    return SwitchOver(KVB_STATUS_SWITCH_DESA_19200);
  }
  return NextPhase(BusType::Phase3);
}

DetectionStep BusDetection::BusMaster(bool afterError) const {
  // Without autodetect the round starts over at phase 1 instead of ending as bus master.
  if (!mAutoDetect) {
    return NextPhase(BusType::Phase1);
  }
  if (mHeardInRound) {
    // Bytes on the line are somebody's traffic: a slave bus coming back (a controller after a restart,
    // a cable put back) is heard at the wrong line settings first, and taking it for a silent line would
    // make the PC talk over its master. Only a round that heard nothing ends as master.
    DetectionStep step = NextPhase(BusType::Phase1);
    step.traces.push_back({4, "Buserkennung",
                           mLineWasSlaveBus ? "Leitung war Slave-Bus und ist nicht still, kein Busmaster"
                                            : "Leitung ist nicht still, kein Busmaster"});
    return step;
  }
  DetectionStep step;
  step.verdict = DetectionStep::Verdict::BusMaster;
  step.type = BusType::Master;
  // True only when phase 3's window had a frame error.
  step.afterError = afterError;
  return step;
}

DetectionStep BusDetection::decidePhase3() const {
  const FreeToSend withToken = mTokenSeen ? FreeToSend::Always : FreeToSend::Never;
  // In phase 3 a frame error leads toward bus master rather than to another phase.
  if (mSyncError) {
    return BusMaster(true);
  }
  if (mDesaPositionSeen) {
    return DecideDes(BusType::DesA9600, "Bustyp DESA 9600", withToken);
  }
  if (mDesbPositionSeen) {
    return DecideDes(BusType::DesB9600, "Bustyp DESB 9600", withToken);
  }
  if (mDesRequestSeen && mTokenSeen) {
    return DecideDes(BusType::DesB9600, "Bustyp DESB 9600", FreeToSend::Always);
  }
  if (mDesRequestSeen) {
    return SwitchOver(KVB_STATUS_SWITCH_DESA_9600);
  }
  return BusMaster(false);
}

bool BusDetection::AnotherMasterHeard(const FrameRecord &frame, bool answerAddressOk) const {
  // A token or any position telegram marks another master outright; an addressed frame does so
  // only when it fails the answer address rule.
  if (frame.IsToken() || IsPositionFrame(frame.kind)) {
    return true;
  }
  return IsAddressed(frame.kind) && !answerAddressOk;
}

} // namespace kvb
