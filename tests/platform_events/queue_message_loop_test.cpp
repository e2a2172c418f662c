/*
 * Tests QueueMessageLoop. Run takes two kinds of item from one queue, on the calling thread, until
 * Quit, and returns Quit's code: messages posted through Handle()->post under a number from
 * RegisterMessageCallback, and closures from PostDeferredCall. Send queues a message and blocks
 * until its handler has run on the loop thread, or runs it at once when called there; it reports
 * false when nothing can handle it. RunningLoop starts Run on a thread of its own and records that
 * thread's id, so handlers can check where they ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/events/queue_message_loop.h"

namespace sk::events {
namespace {

using namespace std::chrono_literals;

// A loop running on a thread of its own, as the user-interface thread runs it.
class RunningLoop : public ::testing::Test {
protected:
  void StartLoop() {
    loopThread_ = std::thread([this] {
      // The id is stored before started_ is set, so it is ready once StartLoop returns, though Run
      // itself may begin a moment later.
      loopThreadId_ = std::this_thread::get_id();
      started_.set_value();
      exitCode_.set_value(loop_.Run());
    });
    started_.get_future().wait();
  }
  int WaitForExit() {
    auto future = exitCode_.get_future();
    // On a 10 s timeout the loop is told to quit with -1 so the join cannot hang; each promise
    // serves one StartLoop and one WaitForExit per test.
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not end";
      loop_.Quit(-1);
    }
    loopThread_.join();
    return future.get();
  }
  void TearDown() override {
    // Joinable only when the test never called WaitForExit; the quit lets the join return.
    if (loopThread_.joinable()) {
      loop_.Quit(0);
      loopThread_.join();
    }
  }

  QueueMessageLoop loop_;
  std::thread loopThread_;
  std::thread::id loopThreadId_;
  std::promise<void> started_;
  std::promise<int> exitCode_;
};

TEST_F(RunningLoop, QuitFromAnotherThreadEndsRunWithItsCode) {
  StartLoop();
  std::thread([this] { loop_.Quit(12); }).join();
  EXPECT_EQ(WaitForExit(), 12);
}

TEST(QueueMessageLoop, QuitBeforeRunEndsRunAtOnce) {
  QueueMessageLoop loop;
  loop.Quit(3);
  // A quit before Run is kept: Run returns its code without waiting.
  EXPECT_EQ(loop.Run(), 3);
}

TEST(QueueMessageLoop, DeferredQuitEndsTheLoopAfterEverythingPostedBefore) {
  QueueMessageLoop loop;
  std::vector<int> order;
  loop.PostDeferredCall([&order] { order.push_back(1); });
  loop.PostDeferredCall([&] {
    order.push_back(2);
    loop.Quit(30);
  });
  // Posted after the quitting call, so it does not run in this Run.
  loop.PostDeferredCall([&order] { order.push_back(3); });
  EXPECT_EQ(loop.Run(), 30);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // What was queued after the quit stays for a later run.
  loop.PostDeferredCall([&loop] { loop.Quit(0); });
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunningLoop, PostedMessagesAndDeferredCallsRunOnTheLoopThreadInEachPostersOrder) {
  std::mutex seenMutex;
  std::vector<std::pair<uint32_t, uint32_t>> seen; // (poster, sequence)
  std::atomic<bool> offLoopThread{false};
  const uint32_t message = loop_.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t lParam) {
    if (std::this_thread::get_id() != loopThreadId_) {
      offLoopThread = true;
    }
    std::lock_guard lock(seenMutex);
    seen.emplace_back(wParam, lParam);
  });
  ASSERT_NE(message, 0u);
  StartLoop();

  // Each poster alternates: even i go as messages and odd i as deferred calls, 300 per poster and
  // 900 in all.
  constexpr uint32_t kPerThread = 300;
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        if (i % 2 == 0) {
          loop_.Handle()->post(loop_.Handle()->context, message, t, i);
        } else {
          loop_.PostDeferredCall([&, t, i] {
            if (std::this_thread::get_id() != loopThreadId_) {
              offLoopThread = true;
            }
            std::lock_guard lock(seenMutex);
            seen.emplace_back(t, i);
          });
        }
      }
    });
  }
  for (auto &poster : posters) {
    poster.join();
  }
  // Posted after every poster has joined, so all 900 items are ahead of the quit.
  loop_.PostDeferredCall([this] { loop_.Quit(0); });
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_FALSE(offLoopThread);
  ASSERT_EQ(seen.size(), 3 * kPerThread);
  // next[p] is the sequence expected from poster p; poster 1's items must arrive as 0, 1, 2 and on
  // whichever path each took, so both paths share one ordering.
  std::vector<uint32_t> next(3, 0);
  for (const auto &[poster, sequence] : seen) {
    EXPECT_EQ(sequence, next[poster]++) << "poster " << poster;
  }
}

TEST(QueueMessageLoop, PostingFromTheLoopThreadNeverRunsTheHandlerInline) {
  QueueMessageLoop loop;
  std::vector<int> order;
  const uint32_t message = loop.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t) {
    order.push_back(static_cast<int>(wParam));
    if (wParam == 2) {
      loop.Quit(0);
    }
  });
  loop.PostDeferredCall([&] {
    // Posted from a deferred call on the loop thread; 1 being recorded first shows that the
    // handler waited its turn in the queue.
    loop.Handle()->post(loop.Handle()->context, message, 2, 0);
    order.push_back(1);
  });
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(QueueMessageLoop, MessagesWithoutACallbackAreDropped) {
  QueueMessageLoop loop;
  // A number no callback was registered for; Run must drop it and still reach the quit.
  loop.Handle()->post(loop.Handle()->context, 0xBEEF, 1, 2);
  loop.PostDeferredCall([&loop] { loop.Quit(5); });
  EXPECT_EQ(loop.Run(), 5);
}

TEST(QueueMessageLoop, RegisteringByNameGivesStableDistinctNumbers) {
  QueueMessageLoop loop;
  const uint32_t all = loop.RegisterMessageCallback("ALLEVENTS", [](uint32_t, uint32_t) {});
  const uint32_t other = loop.RegisterMessageCallback("OTHER", [](uint32_t, uint32_t) {});
  EXPECT_NE(all, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(all, other);
  // The program's own message values (2000, 2001) travel as wParam and must never be taken as numbers.
  EXPECT_GT(all, 2001u);
  EXPECT_EQ(loop.RegisterMessageCallback("ALLEVENTS", [](uint32_t, uint32_t) {}), all);
  EXPECT_EQ(loop.RegisterMessageCallback("", [](uint32_t, uint32_t) {}), 0u);
}

TEST_F(RunningLoop, BlockingSendReturnsAfterTheHandlerRanOnTheLoopThread) {
  std::atomic<bool> handled{false};
  std::thread::id handlerThread;
  const uint32_t message = loop_.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t lParam) {
    handlerThread = std::this_thread::get_id();
    EXPECT_EQ(wParam, 2000u);
    EXPECT_EQ(lParam, 1u);
    std::this_thread::sleep_for(50ms); // a slow refresh: the sender must still wait for it
    handled = true;
  });
  StartLoop();
  std::thread timer([&] {
    // True, with handled already set: Send returned only after the handler's 50 ms.
    EXPECT_TRUE(loop_.Send(message, 2000, 1));
    EXPECT_TRUE(handled);
  });
  timer.join();
  EXPECT_EQ(handlerThread, loopThreadId_);
  loop_.Quit(0);
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(RunningLoop, SendIsHandledAfterWhatWasPostedBeforeIt) {
  std::vector<uint32_t> order;
  const uint32_t message =
      loop_.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t) { order.push_back(wParam); });
  // Queue before the loop runs, so that the post is certainly ahead of the send.
  loop_.Handle()->post(loop_.Handle()->context, message, 1, 0);
  // This send waits until StartLoop runs the queue, and is handled after the earlier post.
  std::thread sender([&] { EXPECT_TRUE(loop_.Send(message, 2001, 0)); });
  StartLoop();
  sender.join();
  loop_.Quit(0);
  WaitForExit();
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2001}));
}

TEST(QueueMessageLoop, SendFromTheLoopThreadRunsAtOnceWithoutDeadlock) {
  QueueMessageLoop loop;
  std::vector<uint32_t> order;
  const uint32_t message =
      loop.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t) { order.push_back(wParam); });
  std::atomic<bool> sendResult{false};
  loop.PostDeferredCall([&] {
    // On the loop thread Send runs the handler before returning, so 2000 is recorded before 1.
    sendResult = loop.Send(message, 2000, 0);
    order.push_back(1);
    loop.Quit(0);
  });
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_TRUE(sendResult);
  EXPECT_EQ(order, (std::vector<uint32_t>{2000, 1}));
}

TEST_F(RunningLoop, SendFromManyThreadsWhileTheHandlerSendsToItself) {
  std::atomic<int> calls{0};
  // Declared before registration and captured by reference, so the handler reads the number
  // assigned on the next statement when it runs.
  uint32_t message = 0;
  message = loop_.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t) {
    ++calls;
    if (wParam == 2000) {
      // A nested send from the loop thread, run at once, so each outer send calls the handler
      // twice: 4 threads × 50 × 2 = 400.
      EXPECT_TRUE(loop_.Send(message, 2001, 0));
    }
  });
  StartLoop();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(loop_.Send(message, 2000, 0));
      }
    });
  }
  for (auto &sender : senders) {
    sender.join();
  }
  EXPECT_EQ(calls, 4 * 50 * 2);
  loop_.Quit(0);
  WaitForExit();
}

TEST(QueueMessageLoop, SendIsRefusedWithoutCallbackOrAfterTheLoopEnded) {
  QueueMessageLoop loop;
  // A number without a callback is refused at once.
  EXPECT_FALSE(loop.Send(0xC123, 2000, 0));
  const uint32_t message = loop.RegisterMessageCallback("ALLEVENTS", [](uint32_t, uint32_t) {});
  loop.Quit(0);
  loop.Run();
  bool result = true;
  // Sent from another thread after Run has returned, where an accepted send would wait with no
  // loop left to handle it.
  std::thread([&] { result = loop.Send(message, 2000, 0); }).join();
  EXPECT_FALSE(result) << "a send after the loop ended must not wait for ever";
}

TEST_F(RunningLoop, SendStillWaitingWhenTheLoopQuitsIsReleased) {
  std::promise<void> entered;
  std::promise<void> release;
  const uint32_t message = loop_.RegisterMessageCallback("ALLEVENTS", [&](uint32_t wParam, uint32_t) {
    if (wParam == 1) {
      entered.set_value();
      // The handler holds the loop here until the second send is queued, then quits, leaving that
      // send unhandled.
      release.get_future().wait();
      loop_.Quit(0);
    }
  });
  StartLoop();
  std::thread first([&] { EXPECT_TRUE(loop_.Send(message, 1, 0)); });
  entered.get_future().wait();
  std::promise<bool> secondResult;
  std::thread second([&] { secondResult.set_value(loop_.Send(message, 2, 0)); });
  // The second send is queued behind the handler that quits; wait until it certainly is.
  std::this_thread::sleep_for(50ms);
  release.set_value();
  first.join();
  auto result = secondResult.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the waiting sender was never released";
  second.join();
  // The waiting sender gets false, its message never handled.
  EXPECT_FALSE(result.get());
  EXPECT_EQ(WaitForExit(), 0);
}

} // namespace
} // namespace sk::events
