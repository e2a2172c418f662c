/*
 * Builds one SteadyClock on first call and shares it with every caller.
 */
#include "bus/src/clock.h"

namespace kvb {

const MonotonicClock &DefaultClock() {
  static const SteadyClock clock;
  return clock;
}

} // namespace kvb
