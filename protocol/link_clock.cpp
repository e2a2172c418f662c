#include "protocol/link_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SteadyLinkClock final : public LinkClock {
public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool IsManual() const override { return false; }
};

SteadyLinkClock gSteadyClock;
std::atomic<LinkClock *> gClock{&gSteadyClock};

} // namespace

LinkClock &ProtocolClock() {
  return *gClock.load();
}

void SetProtocolClock(LinkClock *clock) {
  gClock.store(clock != nullptr ? clock : &gSteadyClock);
}
