// The window's lock guards: each take is given back once, on every way out, and only when it was taken;
// the window's thread keeps serving its events while it waits for a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/ui_thread.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "platform/ui/runtime/window_locks.h"

namespace {

using namespace std::chrono_literals;

class WindowLocks : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(NewWindowLocks()); }
  void TearDown() override {
    ui::ClearUiThreadHooks();
    DiscardWindowLocks();
  }

  // Whether another thread could take the lock now; it gives it back at once.
  static bool FreeForOthers(int lock) {
    bool obtained = false;
    std::thread([&] {
      int taken = 0;
      if (ui::CmtTryToGetLock(lock, &taken) == ui::LOCK_OK && taken != 0) {
        obtained = true;
        EXPECT_EQ(ui::CmtReleaseLock(lock), ui::LOCK_OK);
      }
    }).join();
    return obtained;
  }
};

struct WayOut {
  const char *name;
  std::function<void()> run;
};

// The locks are recursive: a hold given back twice frees an outer hold of the same thread, and one never
// given back keeps the lock from every other thread.
TEST_F(WindowLocks, EachTakeIsGivenBackOnceOnEveryWayOut) {
  const WayOut ways[] = {
      {"end of scope", [] { const auto hold = TakeBusLock(); }},
      {"exception",
       [] {
         try {
           const auto hold = TakeBusLock();
           throw std::runtime_error("exchange failed");
         } catch (const std::runtime_error &) {
         }
       }},
      {"early release",
       [] {
         auto hold = TakeBusLock();
         hold.Release();
         EXPECT_FALSE(hold.Held());
       }},
      {"moved on",
       [] {
         auto hold = TakeBusLock();
         const LockHold next = std::move(hold);
         EXPECT_FALSE(hold.Held()); // NOLINT(bugprone-use-after-move): a moved-from hold holds nothing
         EXPECT_TRUE(next.Held());
       }},
      {"replaced",
       [] {
         auto hold = TakeBusLock();
         hold = TakeBusLock();
       }},
      {"timer stopped", [] { const BusLockWithTimerStopped scope; }},
      {"poll lock", [] { const auto hold = TakePollLock(); }},
  };
  for (const auto &way : ways) {
    way.run();
    EXPECT_TRUE(FreeForOthers(WinLocks().lockHandleG)) << way.name << ": the lock was kept";
    EXPECT_TRUE(FreeForOthers(WinLocks().lockPollHandleG)) << way.name << ": the poll lock was kept";
    {
      const auto outer = TakeBusLock();
      const auto outerPoll = TakePollLock();
      way.run();
      EXPECT_FALSE(FreeForOthers(WinLocks().lockHandleG)) << way.name << ": an outer hold was freed";
      EXPECT_FALSE(FreeForOthers(WinLocks().lockPollHandleG)) << way.name << ": an outer hold was freed";
    }
  }
}

TEST_F(WindowLocks, ATakeThatFailedGivesNothingBackAndTheTimerRunsAgain) {
  DiscardWindowLocks(); // as at quit
  const auto bus = TakeBusLock();
  EXPECT_FALSE(bus.Held());
  EXPECT_EQ(bus.Result(), ui::LOCK_ERR_HANDLE);
  EXPECT_FALSE(TakePollLock().Held());
  {
    const BusLockWithTimerStopped scope;
    EXPECT_FALSE(scope.Held());
  }
  static std::atomic<int> ticks{0};
  ticks = 0;
  const int timer = ui::NewAsyncTimer(
      0.01, -1, 1, [](int, int, void *, int, int) { return ++ticks, 0; }, nullptr);
  for (int i = 0; i < 1000 && ticks == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ui::DiscardAsyncTimer(timer);
  EXPECT_GT(ticks.load(), 0) << "the timer's callbacks stayed off";
}

// The locks are the window's run's: a run's end discards its own, no later run finds them made nor takes
// a lock by an old handle, and the run before keeps its own.
TEST_F(WindowLocks, TheEndOfTheWindowsRunDiscardsItsLocks) {
  const int outerBus = WinLocks().lockHandleG;
  int bus = 0;
  int poll = 0;
  {
    const ui::UserInterfaceRun run;
    EXPECT_EQ(WinLocks().lockHandleG.load(), 0) << "a fresh run has none made";
    ASSERT_TRUE(NewWindowLocks());
    bus = WinLocks().lockHandleG;
    poll = WinLocks().lockPollHandleG;
    EXPECT_NE(bus, outerBus);
  }
  {
    const ui::UserInterfaceRun later;
    EXPECT_EQ(WinLocks().lockHandleG.load(), 0);
    EXPECT_EQ(WinLocks().lockPollHandleG.load(), 0);
    EXPECT_FALSE(TakeBusLock().Held());
  }
  for (const int lock : {bus, poll}) {
    EXPECT_NE(ui::CmtGetLock(lock), ui::LOCK_OK) << "lock " << lock << " outlived the window";
  }
  EXPECT_EQ(WinLocks().lockHandleG.load(), outerBus);
  EXPECT_TRUE(TakeBusLock().Held()) << "the run before lost its lock";
}

// An exchange on another thread holds the lock and waits for a reply that only the window's thread
// delivers: the window's thread, waiting for the same lock, must deliver it.
TEST_F(WindowLocks, TheWindowsThreadServesItsEventsWhileItWaitsForALock) {
  for (const int lock : {WinLocks().lockHandleG.load(), WinLocks().lockPollHandleG.load()}) {
    std::atomic<bool> replied{false};
    const auto window = std::this_thread::get_id();
    ui::UiThreadHooks hooks;
    hooks.isUiThread = [window] { return std::this_thread::get_id() == window; };
    hooks.processEvents = [&] { replied = true; };
    ui::SetUiThreadHooks(hooks);
    std::promise<void> held;
    std::thread exchange([&] {
      const LockHold hold(lock);
      held.set_value();
      // Bounded, so that a window's thread that does not serve its events fails instead of hanging.
      for (int i = 0; i < 1000 && !replied; ++i) {
        std::this_thread::sleep_for(10ms);
      }
    });
    held.get_future().wait();
    const LockHold hold(lock);
    exchange.join();
    EXPECT_TRUE(hold.Held());
    EXPECT_TRUE(replied.load()) << "lock " << lock << ": the reply waited until the exchange gave up";
    ui::ClearUiThreadHooks();
  }
}

TEST_F(WindowLocks, ARefreshOnTheWindowsThreadTakesNothingAndOthersTakeTheBusLock) {
  const auto window = std::this_thread::get_id();
  ui::UiThreadHooks hooks;
  hooks.isUiThread = [window] { return std::this_thread::get_id() == window; };
  ui::SetUiThreadHooks(hooks);
  bool heldElsewhere = false;
  {
    const auto refresh = TakeBusLockOffWindowThread();
    EXPECT_FALSE(refresh.Held());
    std::thread([&] {
      const auto other = TakeBusLockOffWindowThread();
      heldElsewhere = other.Held();
    }).join();
  }
  EXPECT_TRUE(heldElsewhere);
  EXPECT_TRUE(FreeForOthers(WinLocks().lockHandleG));
}

} // namespace
