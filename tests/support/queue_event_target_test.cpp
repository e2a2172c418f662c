/*
 * Checks that QueueEventTarget keeps each poster's messages in order when several threads post
 * through the handle at once. It also checks that waiting gives nothing when nothing came, and
 * that a waiter wakes for a post made after it began waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/queue_event_target.h"

namespace sk::test {
namespace {

using events::PostedMessage;
using namespace std::chrono_literals;

TEST(QueueEventTarget, KeepsEachPostersOrderAcrossThreads) {
  QueueEventTarget target;
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPerThread = 500;
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < kThreads; ++t) {
    posters.emplace_back([&target, t] {
      KVB_HWND handle = target.Handle();
      for (uint32_t i = 0; i < kPerThread; ++i) {
        handle->post(handle->context, 7, t, i);
      }
    });
  }
  // next[t] is the lParam expected next from poster t. The posters' messages may interleave, but
  // each poster's own run must come as 0, 1, 2 and so on up to 499.
  std::vector<uint32_t> next(kThreads, 0);
  for (uint32_t n = 0; n < kThreads * kPerThread; ++n) {
    const auto message = target.WaitNext(5s);
    ASSERT_TRUE(message.has_value()) << "message " << n << " never arrived";
    EXPECT_EQ(message->message, 7u);
    ASSERT_LT(message->wParam, kThreads);
    EXPECT_EQ(message->lParam, next[message->wParam]++) << "out of order from poster " << message->wParam;
  }
  for (auto &poster : posters) {
    poster.join();
  }
  // All 4 × 500 = 2000 messages were taken, so none is left.
  EXPECT_EQ(target.Pending(), 0u);
}

TEST(QueueEventTarget, WaitNextGivesNothingWhenNothingCame) {
  QueueEventTarget target;
  EXPECT_FALSE(target.WaitNext(20ms).has_value());
  EXPECT_FALSE(target.TryNext().has_value());
}

TEST(QueueEventTarget, WaitNextWakesForALatePost) {
  QueueEventTarget target;
  std::thread late([&target] {
    // The delay makes it likely that WaitNext is already waiting when the post comes, so the
    // wake-up itself is tested.
    std::this_thread::sleep_for(30ms);
    target.Post({1, 2, 3});
  });
  const auto message = target.WaitNext(10s);
  late.join();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, (PostedMessage{1, 2, 3}));
}

} // namespace
} // namespace sk::test
