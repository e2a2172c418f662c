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
  while (reports.load() == 0) {
    std::this_thread::yield();
  }

  pause.Request();
  ASSERT_TRUE(pause.WaitUntilHeld(20s));
  const int held = reports.load();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reports.load(), held) << "nothing moves while the question is open";

  pause.Release();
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

} // namespace
} // namespace sk::logconv
