#include "protocol/link_pace.h"

#include <atomic>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "state/main_state.h"

namespace {

// Enough for the answers that may come late to one request; the ring is read at each of its events.
constexpr int32_t kFrameCopies = 16;

std::atomic<bool> gLateAnswerSeen{false};
std::atomic<bool> gCopiesFrames{false};

} // namespace

void StartLinkPace(int32_t port, int32_t busType) {
  gLateAnswerSeen = false;
  // On a slave or DES bus the copies would be mostly tokens: there only the setting asks for them.
  const bool master =
      busType == KVB_BUS_MASTER || (busType >= KVB_BUS_MASTER_115200E && busType <= KVB_BUS_MASTER_19200E);
  const bool lateAnswersExpected = master || isEnabledMobilenetwork() != 0;
  gCopiesFrames = lateAnswersExpected && Bus().startPromisciousMode(port, kFrameCopies);
}

void NoteLateAnswer() {
  gLateAnswerSeen = true;
}

bool LinkIsSlow() {
  return gLateAnswerSeen.load() || isEnabledMobilenetwork() != 0;
}

bool LinkCopiesFrames() {
  return gCopiesFrames.load();
}

void ResetLinkPace() {
  gLateAnswerSeen = false;
  gCopiesFrames = false;
}
