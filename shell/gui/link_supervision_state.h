#pragma once
// What the link supervision keeps between the timer's ticks and the port ring's callbacks: one per window
// run (the program's, or a test's fresh one). The timer's thread, the window's thread and the link
// threads touch it, hence atomic; the window run joins the link threads before it ends.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/run/run_object.h"

class LinkSupervision : public RunObject<LinkSupervision> {
public:
  LinkSupervision() = default;
  explicit LinkSupervision(IdleTag tag) : RunObject(tag) {}

  // The presence poll: when it last ran, its last send and whether that went unanswered by a controller
  // already counted as absent; whether the last poll of a present controller went unanswered, and the
  // count of answers when it ended.
  std::atomic<uint32_t> lastPollTick{0};
  std::atomic<uint32_t> lastPingTick{0};
  std::atomic<bool> lastPingUnanswered{false};
  std::atomic<bool> lastPollMissed{false};
  std::atomic<uint32_t> answersAtLastPoll{0};

  // The tab the last tick found active, and the step of the parametrisation tab's poll.
  std::atomic<int> lastActivePanel{0};
  std::atomic<int32_t> pollPhase{0};

  // The port ring of the connect that waits, which a connect that fails sets back.
  std::atomic<int> connectPanel{0};
  std::atomic<int> connectControl{0};
  // The timer's thread runs a queued transfer.
  std::atomic<bool> transferRunning{false};
  // The port of the last connect that the library took, until it is disconnected: it stays open while
  // the connection is still to come.
  std::atomic<int32_t> askedPort{-1};
  // A connect waits for the library's report (WaitForConnect runs).
  std::atomic<bool> connectWaiting{false};
};
RUN_OBJECT_DECLARE(LinkSupervision);

// A fresh one for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<LinkSupervision> OpenLinkSupervision();
