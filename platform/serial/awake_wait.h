#pragma once
// The end of a wait for a frame's last bytes, spent awake: on a busy machine a wake-up from a sleep
// can come late, and a frame that must follow those bytes within a few milliseconds cannot wait for
// it. The caller sleeps until shortly before they are due (kAwakeLead), so only that much is spent
// awake; the device is asked once they are due, then in short steps while they are late, and the wait
// never outlasts its end.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sk::serial {

struct AwakeWaitPlan {
  std::chrono::steady_clock::time_point due; // the last byte is due at the line's pace
  std::chrono::steady_clock::time_point end; // the wait gives up on late bytes
  size_t wanted;                             // the bytes the device must hold
};

// How long before the bytes are due a sleep ahead of the wait ends: what a wake-up is usually late by.
inline constexpr std::chrono::microseconds kAwakeLead{200};

// How often the device is asked while the last byte is late.
inline constexpr std::chrono::microseconds kAwakeStep{80};

// Returns the bytes the device holds when the wait ended: wanted or more once it holds them, fewer at
// the plan's end. now() is the clock, waiting() asks the device.
template <typename Now, typename Waiting>
size_t WaitAwake(const AwakeWaitPlan &plan, Now now, Waiting waiting) {
  auto next = plan.due;
  while (true) {
    auto t = now();
    while (t < next) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      t = now();
    }
    const size_t held = waiting();
    if (held >= plan.wanted || t >= plan.end) {
      return held;
    }
    next = std::min<std::chrono::steady_clock::time_point>(t + kAwakeStep, plan.end);
  }
}

} // namespace sk::serial
