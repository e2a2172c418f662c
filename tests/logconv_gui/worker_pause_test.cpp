/*
 * Drives WorkerPause from two sides: a worker calls Checkpoint in a loop, while the asking side
 * calls Request, then WaitUntilHeld with a limit, then Release. WaitUntilHeld reports false when
 * no checkpoint is reached in time, and SetClock swaps the clock that limit is measured on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "logconv/gui/worker_pause.h"

namespace sk::logconv {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPause, TheWorkerStandsAtItsNextCheckpointUntilReleased) {
  WorkerPause pause;
  std::atomic<int> reports{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) {
      pause.Checkpoint();
      ++reports;
      std::this_thread::yield();
    }
  });
  // Waits until the worker has passed at least one checkpoint, so the request meets a running
  // worker.
  while (reports.load() == 0) {
    std::this_thread::yield();
  }

  pause.Request();
  ASSERT_TRUE(pause.WaitUntilHeld(20s));
  const int held = reports.load();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reports.load(), held) << "nothing moves while the question is open";

  pause.Release();
  // Ten more passes show that the worker moves again after Release.
  while (reports.load() < held + 10) {
    std::this_thread::yield();
  }
  stop = true;
  worker.join();
}

TEST(WorkerPause, AWorkerThatReportsNothingIsNotWaitedForEndlessly) {
  WorkerPause pause;
  pause.Request();
  EXPECT_FALSE(pause.WaitUntilHeld(1ms));
  pause.Release();
  pause.Checkpoint(); // released: passes at once
}

// The limit counts on the pause's clock, not on the time the waiter happens to get.
TEST(WorkerPause, TheWaitForAWorkerThatReportsNothingEndsWhenItsClockReachesTheLimit) {
  // Fake time starts at the clock's epoch and moves only when the test moves it.
  std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{}};
  std::atomic<int> reads{0};
  WorkerPause pause;
  pause.SetClock([&] {
    ++reads;
    return now.load();
  });
  pause.Request();
  std::atomic<bool> over{false};
  bool held = true;
  std::thread asker([&] {
    held = pause.WaitUntilHeld(50ms);
    over = true;
  });
  while (reads.load() == 0) { // the limit counts from the wait's start
    std::this_thread::yield();
  }
  now = now.load() + 49ms;
  // 100 ms of real time, twice the limit, while the pause's clock stands at 49 ms.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(over.load()) << "49 ms of its clock are not the limit, whatever the time of the day";
  // Now exactly 50 ms on its clock, so the wait ends and join returns.
  now = now.load() + 1ms;
  asker.join();
  EXPECT_FALSE(held);
  pause.Release();
}

} // namespace
} // namespace sk::logconv
