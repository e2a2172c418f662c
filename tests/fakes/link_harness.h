#pragma once
// What the protocol tests need around the link: a manual clock, and a thread that plays the
// user-interface loop (bus events run KVBConnectEventFunction there). When nothing is queued and a
// requester waits with nothing signalled, no answer can come any more, so the loop moves the clock to
// the time at which the waiter looks again (its reply time-out, or its next stop check): time-outs are
// exact and instant, never a race against the wall clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kvb_vov2.h"
#include "protocol/ctr_link.h"
#include "protocol/link_clock.h"
#include "sim/controller/sim_frame.h"
#include "state/main_state.h"

namespace fake {

class ManualClock final : public LinkClock {
public:
  int64_t NowMs() override { return mNow.load(); }
  void SleepMs(int32_t ms) override { mNow += ms; }
  bool IsManual() const override { return true; }
  void Advance(int64_t ms) { mNow += ms; }

private:
  std::atomic<int64_t> mNow{1000000};
};

class UiLoop {
public:
  static constexpr uint32_t kMessage = 0xC001; // "ALLEVENTS"

  UiLoop();
  ~UiLoop();
  UiLoop(const UiLoop &) = delete;
  UiLoop &operator=(const UiLoop &) = delete;

  KVB_HWND Handle() const { return &mTarget; }
  // Runs a call on the loop thread after everything queued before it, and waits for it.
  void Run(std::function<void()> call);
  // Waits until everything queued so far has been handled.
  void Drain() {
    Run([] {});
  }
  // Time-outs fire only while this is on (default on).
  void SetAutoTimeout(bool on) { mAutoTimeout = on; }
  int32_t TimeoutsFired() const { return mTimeouts.load(); }

private:
  struct Item {
    uint32_t message = 0, wParam = 0, lParam = 0;
    std::function<void()> call;
  };
  static void Post(void *context, uint32_t message, uint32_t wParam, uint32_t lParam);
  void Loop();

  KVB_EventTarget mTarget;
  std::mutex mMutex;
  std::condition_variable mArrived;
  std::deque<Item> mQueue;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mAutoTimeout{true};
  std::atomic<int32_t> mTimeouts{0};
  std::thread mThread;
};

// A fresh protocol: a controller link of its own, state, list, send slot and events reset, the manual
// clock installed, a loop running and port 0 ("COM1") connected with the given responder.
class LinkTestBed {
public:
  explicit LinkTestBed(sim::Responder *responder, int32_t timeoutMs = 1000);
  ~LinkTestBed();
  MainState mainState; // fresh, as each run of the program starts
  CtrLink ctrLink;     // fresh, and ends last: the loop's replies no longer reach it then
  ManualClock clock;
  UiLoop loop;
};

} // namespace fake
