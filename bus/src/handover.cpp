// Frames on slave, DES and master buses: the hand-over send, answer matching into the two answer
// slots, and the time limits of the port.
#include <mutex>

#include "bus/src/bus_counters.h"
#include "bus/src/read_write_thread.h"

namespace kvb {
namespace {

constexpr int64_t kBusSilenceMs = 500;
constexpr int64_t kAnswerMs = 30;
constexpr int64_t kPhaseWindowMs = 300;
constexpr int64_t kPauseMs = 5;

// How the wait saw a token from the read that brought it: woken by its first byte alone, with the
// whole token there, or not told (a wait woken with a few of its bytes there was late by a part of them).
TokenSight TokenSightOf(bool behindOtherBytes, int waitingAtWake) {
  constexpr int kTokenBytes = 5;
  if (behindOtherBytes) {
    return TokenSight::Behind;
  }
  if (waitingAtWake == 1) {
    return TokenSight::Coming;
  }
  return waitingAtWake >= kTokenBytes ? TokenSight::Whole : TokenSight::Unsure;
}

bool IsFrameStart(uint8_t b) {
  return b == kLongStart || b == kShortStart || b == kLongStartEscaped || b == kShortStartEscaped;
}

} // namespace

void ReadWriteThread::handleSlaveFrame() {
  frameErrorCount = 0;
  if (mFrame.IsToken()) {
    HandOver();
    return;
  }
  switch (mFrame.kind) {
  case FrameKind::PdRequest:
  case FrameKind::DesaRequest:
  case FrameKind::DesbRequest: {
    static const char *const kDropped[] = {"PD Anfrage verworfen", "DESA Anfrage verworfen",
                                           "DESB Anfrage verworfen"};
    const int index = (ToInt(mFrame.kind) - KVB_FRAME_PD_REQUEST) / 2;
    mSink.Trace(4, "ReadLoop", kDropped[index]);
    // The position telegram follows the request on the line: its time counts from the request's last
    // byte, not from when the thread got round to it.
    mPosition.Await(index + 1, mFrameArrival.lastUs / 1000);
    mFrame.Clear();
    return;
  }
  case FrameKind::PdPos:
  case FrameKind::DesaPos:
  case FrameKind::DesbPos: {
    static const char *const kDropped[] = {"PD Pos verworfen", "DESA Pos verworfen", "DSB Pos verworfen"};
    mSink.Trace(4, "ReadLoop", kDropped[(ToInt(mFrame.kind) - KVB_FRAME_PD_POS) / 2]);
    mPosition.Clear();
    mFrame.Clear();
    return;
  }
  default:
    break;
  }
  const bool addressed = IsAddressed(mFrame.kind);
  if (mFrame.kind == FrameKind::Ack && !mAnswers.Waiting()) {
    mSink.Trace(4, "ReadLoop", "ACK auf andere Anforderung verworfen");
    return;
  }
  if (addressed && !mAnswers.FromAwaitedStation(mFrame)) {
    mSink.Trace(4, "ReadLoop", "Anderer Empfaenger verworfen");
    return;
  }
  if (!mAnswers.Waiting()) {
    mSink.Trace(4, "ReadLoop", "Es wird gar nicht auf antwort gewartet, also verwerfen");
    return;
  }
  StoreAnswer();
}

void ReadWriteThread::HandOver() {
  mSink.Trace(2, "Busabgabe", "in Busabgabe");
  const bool anotherTokenInPass = ++mTokensThisPass > 1;
  const bool behind = anotherTokenInPass || !mFrameBeganRead;
  // Every token teaches the beat or is judged against it, whether a frame waits or not.
  const TokenSight sight = TokenSightOf(behind, mFrameWaitingAtWake);
  const HandOverWindow window{mFrameArrival.firstUs,
                              mRhythm.Judge(mFrameArrival.firstUs, mTrafficEndUs, sight)};
  mProbes.TokenJudged({mFrameArrival.firstUs, mTrafficEndUs, window.lateUs, sight, mFrameWaitingAtWake});
  bool handedOver = false;
  {
    auto slot = mSender.Hold();
    SendSituation situation = mSender.SituationLocked(slot);
    situation.bytesBehindToken = mReceiveBuffer.count > 0;
    situation.tokenStartUs = window.tokenStartUs;
    situation.tokenLateUs = window.lateUs;
    situation.tokenBehindOtherBytes = behind;
    const SendDecision decision = slot->Decide(SendMoment::Token, situation);
    mSender.TraceDecision(decision);
    if (decision.verdict == SendVerdict::Send) {
      switch (mSender.SendQueuedFrameLocked(slot, &window)) {
      case WriteResult::Written:
        handedOver = true;
        break;
      case WriteResult::WindowClosed:
        mSink.Trace(2, "THREADTIMEOUT", "Der send Frame ist schon 5msec her");
        break;
      case WriteResult::LineBusy:
        mSink.Trace(3, "Busabgabe", "Nicht Nutzbar, da schon weitere daten im Empfangsbuffer!!!");
        break;
      case WriteResult::Failed:
        mSink.Trace(2, "Busabgabe", "Fehler beim senden");
        break;
      }
    }
  }
  if (handedOver) {
    mProbes.HandedOver(window.tokenStartUs, window.lateUs, mRhythm.LastPredictedUs(), sight);
    mSink.PostFreeToSend(4, "Pos2");
  }
  mFrame.Clear();
  mPosition.Clear();
}

void ReadWriteThread::StoreAnswer() {
  {
    auto answers = mAnswers.Hold();
    switch (answers.Store(mFrame, 2)) {
    case AnswerSlots::Stored::First:
      mSink.traceFrame(mFrame, "received Frame");
      break;
    case AnswerSlots::Stored::Second:
      mSink.traceFrame(mFrame, "received Frame in Zwi");
      break;
    case AnswerSlots::Stored::Full:
      mSink.Trace(4, "ReadLoop", "Fehler Daten Empfangen obwohl noch Daten im Buffer");
      (void)answers.EndWait();
      mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_FRAME_OVERRUN);
      return;
    }
  }
  mSink.Post(KVB_EVENT_FRAME_RECEIVED, static_cast<int32_t>(mAnswers.MsSinceSend() & 0xFFFF));
  mSink.Trace(4, "ReadLoop", "Empfang gemeldet");
}

void ReadWriteThread::handleMasterFrame() {
  const bool addressed = IsAddressed(mFrame.kind);
  // Detection made this port master on a line it heard nothing on; a master that speaks now (a slave
  // bus back after a silence) owns the line.
  if (mRole.AutoDetect() && mDetection.AnotherMasterHeard(mFrame, mAnswers.AwaitedAddress() == 0 ||
                                                                      mAnswers.FromAwaitedStation(mFrame))) {
    LeaveMasterRole();
    return;
  }
  if (addressed && mAnswers.AwaitedAddress() != 0 && !mAnswers.FromAwaitedStation(mFrame)) {
    mSink.Trace(4, "ReadLoop", "Frame verworfen - falsche Adresse");
    return;
  }
  bool received = false;
  {
    auto answers = mAnswers.Hold();
    if (!mAnswers.Waiting()) {
      mSink.Trace(4, "ReadLoop", "Es wird gar nicht auf antwort gewartet, also verwerfen");
    } else if (answers.Store(mFrame, 1) != AnswerSlots::Stored::Full) {
      mSink.Trace(4, "ReadLoop", "Frame speichern");
      const int64_t now = mClock.NowMs();
      const int64_t sent = mAnswers.SendTime().Ms();
      mSink.Tracef(
          6, "Trace log",
          "Zeitberechnung Current Time %lld sec %d msec mLastSendTime %lld sec %d msec Differenz %ld",
          static_cast<long long>(now / 1000), static_cast<int>(now % 1000),
          static_cast<long long>(sent / 1000), static_cast<int>(sent % 1000),
          static_cast<long>(mAnswers.MsSinceSend()));
      received = true;
    } else {
      mSink.Trace(5, "ReadLoop", "Frame Empfangen obwohl noch nicht ausgelesen#######");
      mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_FRAME_OVERRUN);
    }
  }
  if (received) {
    mSink.Post(KVB_EVENT_FRAME_RECEIVED, static_cast<int32_t>(mAnswers.MsSinceSend() & 0xFFFF));
  }
}

bool ReadWriteThread::checkTimeouts() {
  if (mPosition.Awaiting()) {
    if (!mPosition.Overdue(mReceiveBuffer.count > 0)) {
      return false;
    }
    mSink.Trace(4, "Positions Erkennung", "Positionstelegramm nicht empfangen, schalte auf Normal");
    mPosition.Clear();
    return true;
  }
  const BusType type = mRole.Type();
  if (IsSlaveSide(type) && mReceiveBuffer.lastByteTime.msSince(mClock) > kBusSilenceMs) {
    {
      auto slot = mSender.Hold();
      if (slot->HasFrame()) {
        slot->Clear();
        mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_QUEUE_DROPPED);
      }
    }
    if (mRole.BusSearch()) {
      mRole.SetType(BusType::Phase1);
      SetConfiguration();
      EmptyReceiveBuffer();
      return false;
    }
  }
  if (!mAnswers.Waiting()) {
    FlushQueuedFrame();
    return false;
  }
  const bool detecting = IsDetecting(type);
  const int64_t limit = detecting ? kPhaseWindowMs : kAnswerMs;
  if (mAnswers.MsSinceOnLine() <= limit) {
    return false;
  }
  mSink.Trace(3, "ReadLoop", "Timeout");
  if (detecting) {
    EndDetectionWindow(type);
  } else if (AnswerStillArriving()) {
    mSink.Trace(3, "Timeout", "Aufgehoben, da Frameanfang");
  } else {
    AnswerTimeout();
  }
  return false;
}

// An answer whose bytes keep coming is not cut off: the wait goes on while a frame start is held, its
// last byte came within the pause limit and the held bytes can still become a frame.
bool ReadWriteThread::AnswerStillArriving() const {
  // Bytes that came after this pass's read are read by the next pass first; a line that never pauses
  // does not hold the time-out off for long.
  if (IsMaster(mRole.Type()) && mAnswers.MsSinceOnLine() < kAnswerMs + 10 && mPortOpen &&
      mPort.BytesWaiting() > 0) {
    return true;
  }
  if (mReceiveBuffer.count == 0 || !IsFrameStart(mReceiveBuffer.data[0]) ||
      mClock.NowUs() - mReceiveBuffer.lastByteUs > kPauseMs * 1000) {
    return false;
  }
  FrameRecord probe;
  probe.Parse(mReceiveBuffer.data, mReceiveBuffer.count, kPositionNone);
  return !(probe.rawLength == 0 && probe.errLength);
}

void ReadWriteThread::AnswerTimeout() {
  // A sender that made the wait visible posts its FRAME_SENT before it lets the slots go.
  if (!mAnswers.Hold().Overdue(kAnswerMs)) {
    return; // answered, or a new wait began meanwhile
  }
  mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_ANSWER_TIMEOUT);
  EmptyReceiveBuffer();
  if (mPortOpen) {
    (void)mPort.PurgeReceive(); // a failed purge leaves bytes that the pause rule drops
  }
  auto slot = mSender.Hold();
  if (!slot->HasFrame()) {
    // The wait ends before the event, so a caller that sends on it is written at once.
    mAnswers.StopWaiting();
    mSink.PostFreeToSend(4, "Pos 7");
    return;
  }
  const SendDecision decision = slot->Decide(SendMoment::AnswerTimedOut, mSender.SituationLocked(slot));
  mSender.TraceDecision(decision);
  if (decision.verdict != SendVerdict::Send) {
    mAnswers.StopWaiting(); // the frame waits for the next hand-over
    return;
  }
  if (mSender.SendQueuedFrameLocked(slot) == WriteResult::Written) {
    mSink.PostFreeToSend(4, "Pos71");
    return;
  }
  DropQueuedFrameLocked(*slot);
}

// A frame left in the slot that the slot lets go out now: its write failing drops it.
void ReadWriteThread::FlushQueuedFrame() {
  auto slot = mSender.Hold();
  const SendDecision decision = slot->Decide(SendMoment::Idle, mSender.SituationLocked(slot));
  if (decision.verdict != SendVerdict::Send) {
    return;
  }
  if (mSender.SendQueuedFrameLocked(slot) == WriteResult::Written) {
    mSink.PostFreeToSend(4, "Pos1");
    return;
  }
  DropQueuedFrameLocked(*slot);
}

// A waiting frame that cannot be written is dropped with 501, so the slot never stays blocked. The
// slot is held.
void ReadWriteThread::DropQueuedFrameLocked(SendSlot &slot) {
  slot.Clear();
  mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_QUEUE_DROPPED);
  mAnswers.StopWaiting();
  mSink.PostFreeToSend(4, "Pos 7");
}

} // namespace kvb
