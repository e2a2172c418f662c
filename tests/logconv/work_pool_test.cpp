#include "logconv/core/work_pool.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace sk::logconv {
namespace {

// A run keeps busy the processors it may use, not all the machine has.
TEST(AllowedCores, FollowTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(AllowedCores(), static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(AllowedCores(), 1U);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

} // namespace
} // namespace sk::logconv
