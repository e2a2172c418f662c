#include "bus/src/send_slot.h"

namespace kvb {
namespace {

// The hand-over window: the PC's frame must begin within this long of the token's first byte.

SendDecision Hold() {
  return {SendVerdict::Hold, std::nullopt};
}

} // namespace

void SendSlot::Store(const FrameRecord &record) {
  mFrame = record;
  mFrame.valid = true;
  mWaiting.store(true, std::memory_order_release);
}

SendDecision SendSlot::Decide(SendMoment moment, const SendSituation &situation) const {
  if (moment == SendMoment::Handed) {
    return DecideHanded(situation);
  }
  if (moment == SendMoment::Token) {
    return DecideAtToken(situation);
  }
  if (!mFrame.valid) {
    return Hold();
  }
  const BusType type = situation.busType;
  switch (moment) {
  case SendMoment::AnswerFetched:
    if (!IsMaster(type) || situation.frameArriving) {
      return Hold();
    }
    return {SendVerdict::Send,
            TraceLine{2, "sendFrame", "Daten werden nach Auslesen des letzten Frames gesendet"}};
  case SendMoment::AnswerTimedOut:
    // On a slave bus the frame waits for the next token.
    return IsSlaveSide(type) || situation.frameArriving ? Hold()
                                                        : SendDecision{SendVerdict::Send, std::nullopt};
  case SendMoment::Idle:
    // A master-side frame left in the slot (its write failed, or a frame error ended the wait) goes
    // out once nothing is awaited or unread, instead of blocking the slot.
    if (IsSlaveSide(type) || IsDetecting(type) || situation.answerAwaited || situation.unreadAnswers > 0 ||
        situation.frameArriving) {
      return Hold();
    }
    return {SendVerdict::Send, std::nullopt};
  case SendMoment::BecameMaster:
    return {SendVerdict::Send, std::nullopt};
  default:
    return Hold();
  }
}

SendDecision SendSlot::DecideHanded(const SendSituation &situation) const {
  if (mFrame.valid) {
    return {SendVerdict::Refuse,
            TraceLine{3, "sendFrame Error", "Das letzte gesendete Frame wurde noch nicht gesendet"}};
  }
  const auto hold = [](const char *why) {
    return SendDecision{SendVerdict::Hold, TraceLine{2, "sendFrame", why}};
  };
  if (IsSlaveSide(situation.busType)) {
    return hold("in Zwischenspeicher da Busabgabe benoetigt");
  }
  if (situation.answerAwaited || IsDetecting(situation.busType)) {
    return hold("in Zwischenspeicher da noch auf Antwort gewartet wird");
  }
  if (situation.unreadAnswers > 0) {
    return hold("in Zwischenspeicher da noch Daten in Empfangsspeicher");
  }
  if (situation.frameArriving) {
    return hold("in Zwischenspeicher da gerade ein Frame empfangen wird");
  }
  return {SendVerdict::Send, TraceLine{2, "sendFrame", "Daten werden direkt gesendet"}};
}

SendDecision SendSlot::DecideAtToken(const SendSituation &situation) const {
  if (!IsSlaveSide(situation.busType)) {
    return Hold();
  }
  // A byte behind the token is another station's frame: the bus was not handed to the PC.
  if (situation.bytesBehindToken) {
    return mFrame.valid
               ? SendDecision{SendVerdict::Hold,
                              TraceLine{3, "Busabgabe",
                                        "Nicht Nutzbar, da schon weitere daten im Empfangsbuffer!!!"}}
               : Hold();
  }
  // No room for the answer: the frame waits until one is fetched.
  if (situation.unreadAnswers >= 2) {
    return mFrame.valid ? SendDecision{SendVerdict::Hold,
                                       TraceLine{3, "Busabgabe",
                                                 "Nicht Nutzbar, da belegt letztes empfangenes Frame "
                                                 "noch nicht abgeholt wurde!!!"}}
                        : Hold();
  }
  if (!mFrame.valid) {
    return Hold();
  }
  if (situation.answerAwaited) {
    return {SendVerdict::Hold,
            TraceLine{2, "Busabgabe", "Der Empfang der Busabgabe wurde unterbrochen#1#!!!"}};
  }
  if (situation.tokenBehindOtherBytes || situation.tokenStartUs == TimeStamp::kNever ||
      HandOverWindowClosed(mClock.NowUs(), situation.tokenStartUs, situation.tokenLateUs)) {
    return {SendVerdict::Hold, TraceLine{2, "THREADTIMEOUT", "Der send Frame ist schon 5msec her"}};
  }
  return {SendVerdict::Send, TraceLine{2, "Call SendData", "in Busabgabe"}};
}

} // namespace kvb
