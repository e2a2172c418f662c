#pragma once
// What the door-control tab keeps between events: one per window run (the program's, or a test's fresh
// one). Each group says which threads touch it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/run/run_object.h"

class DoorControlState : public RunObject<DoorControlState> {
public:
  DoorControlState() = default;
  explicit DoorControlState(IdleTag tag) : RunObject(tag) {}
  // Ends the reply watch's timer, which would otherwise tick on for a tab that is gone.
  ~DoorControlState();

  // Ends the timer that watches for an unanswered send's reply.
  void DiscardWatch();

  // The window's thread (buttons, display switch) and the timer thread (poll).
  std::atomic<int> ssd_enabled{0}; // 1 seven-segment display shown, 0 LCD
  std::atomic<int> cnt_clicks{0};  // door-button clicks whose slow poll step is still to be skipped

  // The buttons, on the window's thread: held down, and the last command sent and its busy replies.
  std::atomic<int> open_held{0};
  std::atomic<int> stop_held{0};
  std::atomic<int> close_held{0};
  std::atomic<uint8_t> lastBuffer{0};
  std::atomic<int> repeat{0};

  // The poll's schedule: only the timer thread runs it.
  static constexpr int kSlowCycle = 9;
  int dc_countdown = kSlowCycle;
  int dc_display_toggle = 0;

  // The sends, under sendMutex: it orders them against the end of an unanswered exchange, so that the
  // end never takes a fresh send's mode or parked frame. The door command waiting for its acknowledge,
  // and how often it went unanswered in a row.
  std::mutex sendMutex;
  int64_t sentAtMs = 0;
  int watchTimer = 0;
  uint8_t doorCommand = 0;
  std::vector<uint8_t> doorData;
  int doorMisses = 0;

  // Whether Caps Lock is on, which pauses the poll; empty: the keyboard's lamp. Under capsLockMutex.
  std::mutex capsLockMutex;
  std::function<bool()> capsLockSource;
};
RUN_OBJECT_DECLARE(DoorControlState);

// The current window run's door-control tab.
inline DoorControlState &DoorControl() {
  return DoorControlState::Current();
}

// A fresh tab state for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<DoorControlState> OpenDoorControlState();
