#include "protocol/link_pace.h"

#include <algorithm>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_link.h"
#include "state/main_state.h"

namespace {

// Enough for the answers that may come late to one request; the ring is read at each of its events.
constexpr int32_t kFrameCopies = 16;

LinePace &Pace() {
  return Link().Pace();
}

} // namespace

void LinePace::Start(bool copiesFrames, bool paceUnknown) {
  mLateAnswerSeen = false;
  mPaceKnown = !paceUnknown;
  mLatenessMs = kLeastLatenessMs;
  mCopiesFrames = copiesFrames;
}

void LinePace::NoteAnswer() {
  mPaceKnown = true;
}

void LinePace::NoteLateAnswer(int64_t lateByMs) {
  mLateAnswerSeen = true;
  mPaceKnown = true;
  int64_t known = mLatenessMs.load();
  while (known < lateByMs && !mLatenessMs.compare_exchange_weak(known, lateByMs)) {
  }
}

void LinePace::NoteLateAnswerMissed() {
  mPaceKnown = true;
  int64_t known = mLatenessMs.load();
  if (known <= kLeastLatenessMs) {
    mLateAnswerSeen = false; // a fast line again, until the next late answer
    return;
  }
  while (!mLatenessMs.compare_exchange_weak(known, std::max(known / 2, kLeastLatenessMs))) {
  }
}

void StartLinkPace(int32_t port, int32_t busType) {
  // On a DES bus the copies would be mostly the master's tokens and position traffic: there only the
  // setting asks for them. A slave bus's token comes once a period.
  const bool master =
      busType == KVB_BUS_MASTER || (busType >= KVB_BUS_MASTER_115200E && busType <= KVB_BUS_MASTER_19200E);
  const bool lateAnswersExpected = master || busType == KVB_BUS_SLAVE || isEnabledMobilenetwork() != 0;
  const bool copies = lateAnswersExpected && Bus().startPromisciousMode(port, kFrameCopies);
  // A slave bus keeps its fast repeat of a lost reply from the start.
  Pace().Start(copies, copies && master);
}

void NoteLineAnswered() {
  Pace().NoteAnswer();
}

void NoteLateAnswer(int64_t lateByMs) {
  Pace().NoteLateAnswer(lateByMs);
}

void NoteLateAnswerMissed() {
  Pace().NoteLateAnswerMissed();
}

bool LinkIsSlow() {
  return Pace().LateAnswerSeen() || isEnabledMobilenetwork() != 0;
}

std::optional<int64_t> LostReplyWaitMs(int32_t replyTimeoutMs) {
  if (isEnabledMobilenetwork() != 0 || !Pace().PaceKnown()) {
    return replyTimeoutMs;
  }
  if (!Pace().LateAnswerSeen()) {
    return std::nullopt;
  }
  return std::min<int64_t>(2 * Pace().LatenessMs(), replyTimeoutMs);
}

bool LinkCopiesFrames() {
  return Pace().CopiesFrames();
}

void ForgetLinkPace() {
  Pace().Start(false, false);
}
