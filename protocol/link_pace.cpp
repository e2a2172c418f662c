#include "protocol/link_pace.h"

#include <algorithm>
#include <atomic>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "state/main_state.h"

namespace {

// Enough for the answers that may come late to one request; the ring is read at each of its events.
constexpr int32_t kFrameCopies = 16;
// The library takes an answer whose frame has started up to 40 ms after the write: a late answer took
// at least that long.
constexpr int64_t kLeastLatenessMs = 40;

std::atomic<bool> gLateAnswerSeen{false};
std::atomic<bool> gCopiesFrames{false};
// How long the late answers of this connection took from their request's write. A loaded machine makes
// a fast line's answer late now and then, and a line that loses replies would pay that wait for each:
// a wait that ended without its answer halves it, and one of the least length makes the line fast again.
std::atomic<int64_t> gLatenessMs{kLeastLatenessMs};

} // namespace

void StartLinkPace(int32_t port, int32_t busType) {
  gLateAnswerSeen = false;
  gLatenessMs = kLeastLatenessMs;
  // On a DES bus the copies would be mostly the master's tokens and position traffic: there only the
  // setting asks for them. A slave bus's token comes once a period.
  const bool master =
      busType == KVB_BUS_MASTER || (busType >= KVB_BUS_MASTER_115200E && busType <= KVB_BUS_MASTER_19200E);
  const bool lateAnswersExpected = master || busType == KVB_BUS_SLAVE || isEnabledMobilenetwork() != 0;
  gCopiesFrames = lateAnswersExpected && Bus().startPromisciousMode(port, kFrameCopies);
}

void NoteLateAnswer(int64_t lateByMs) {
  gLateAnswerSeen = true;
  int64_t known = gLatenessMs.load();
  while (known < lateByMs && !gLatenessMs.compare_exchange_weak(known, lateByMs)) {
  }
}

void NoteLateAnswerMissed() {
  int64_t known = gLatenessMs.load();
  if (known <= kLeastLatenessMs) {
    gLateAnswerSeen = false; // a fast line again, until the next late answer
    return;
  }
  while (!gLatenessMs.compare_exchange_weak(known, std::max(known / 2, kLeastLatenessMs))) {
  }
}

bool LinkIsSlow() {
  return gLateAnswerSeen.load() || isEnabledMobilenetwork() != 0;
}

std::optional<int64_t> LostReplyWaitMs(int32_t replyTimeoutMs) {
  if (isEnabledMobilenetwork() != 0) {
    return replyTimeoutMs;
  }
  if (!gLateAnswerSeen.load()) {
    return std::nullopt;
  }
  return std::min<int64_t>(2 * gLatenessMs.load(), replyTimeoutMs);
}

bool LinkCopiesFrames() {
  return gCopiesFrames.load();
}

void ResetLinkPace() {
  gLateAnswerSeen = false;
  gCopiesFrames = false;
  gLatenessMs = kLeastLatenessMs;
}
