/*
 * Judges each wait's end against the expected event and decides, from a per-request RetryBudget,
 * whether a request goes out again, fails or stops. SendUntil drives the loop: Classify maps the
 * answer to an outcome, RetryOrEnd consults the budget and the transfer stop, and only then is the
 * frame resent.
 */
#include "protocol/request_retry.h"

#include "protocol/link_clock.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"

namespace {
constexpr int32_t kResendPauseMs = 10;
} // namespace

// A busy answer clears the miss run; the busy clock starts at the first busy answer and keeps that
// time until Answered resets it.
bool RetryBudget::Busy() {
  mMisses.Reset();
  const int64_t now = ProtocolClock().NowMs();
  if (!mBusySince) {
    mBusySince = now;
  }
  // With an event time-out of 500 ms, busy answers are accepted for under 2500 ms from the first.
  return now - *mBusySince < static_cast<int64_t>(TIMEOUT_COUNT) * GetEventTimeout();
}

Outcome Classify(const WaitResult &answer, int32_t expected) {
  switch (answer.end) {
  case WaitEnd::Answer:
    break;
  case WaitEnd::Timeout:
  case WaitEnd::ReplyLost:
    return Outcome::Miss;
  case WaitEnd::SendRefused:
    return Outcome::Refused;
  case WaitEnd::Stopped:
    return Outcome::Stopped;
  }
  if (answer.event == expected) {
    return Outcome::Expected;
  }
  switch (answer.event) {
  case EV_BUSY:
    return Outcome::Busy;
  case EV_NOT_SUPPORTED:
  case EV_STATUS_FC:
  case EV_NOT_IN_PARA:
  case EV_STATUS_FB:
    return Outcome::Refused;
  default:
    NoteAnswerNotOwn();
    return Outcome::Miss;
  }
}

std::optional<Step> RetryOrEnd(Outcome outcome, RetryBudget &budget) {
  switch (outcome) {
  case Outcome::Expected:
    return Step::Done;
  case Outcome::Busy:
    if (!budget.Busy()) {
      return Step::Failed;
    }
    break;
  case Outcome::Miss:
    if (!budget.Miss()) {
      return Step::Failed;
    }
    break;
  case Outcome::Refused:
    return Step::Failed;
  case Outcome::Stopped:
    return Step::Stopped;
  }
  // A retry that the budget allows still ends when a transfer stop is due.
  if (TransferStopDue()) {
    return Step::Stopped;
  }
  return std::nullopt;
}

Step SendUntil(uint8_t command, uint8_t length, const uint8_t *data, int32_t expected) {
  RetryBudget budget;
  // The pause before a resend listens: a late answer that comes in it answers the request, which then
  // does not go out again.
  const ReplyListenScope listening;
  SendFrame(command, length, data);
  WaitResult answer = WaitForReply();
  for (;;) {
    Outcome outcome = Classify(answer, expected);
    if (outcome == Outcome::Expected && expected == EV_WRITE_RESULT && !GetLastWriteResult()) {
      outcome = Outcome::Miss;
    }
    if (const auto end = RetryOrEnd(outcome, budget)) {
      return *end;
    }
    answer = WaitForReplyWithin(kResendPauseMs);
    // The frame goes out again only when the pause ends without an answer or a stop; an answer in
    // the pause is classified on the next turn.
    if (answer.end != WaitEnd::Answer && answer.end != WaitEnd::Stopped) {
      SendFrame(command, length, data);
      answer = WaitForReply();
    }
  }
}
