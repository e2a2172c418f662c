/*
 * Implements LinkClock on std::chrono::steady_clock and keeps one shared instance of it.
 * ProtocolClock and SetProtocolClock forward to the current link returned by Link(), which holds
 * the clock used for reply time-outs.
 */
#include "protocol/link_clock.h"

#include <chrono>
#include <thread>

#include "protocol/ctr_link.h"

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

} // namespace

LinkClock &SteadyClock() {
  // Built on the first call and shared by every later caller for the rest of the program.
  static SteadyLinkClock steady;
  return steady;
}

LinkClock &ProtocolClock() {
  return Link().Clock();
}

void SetProtocolClock(LinkClock *clock) {
  Link().SetClock(clock);
}
