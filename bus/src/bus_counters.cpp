/*
 * Defines the two library-wide atomic counters, both starting at zero.
 */
#include "bus/src/bus_counters.h"

namespace kvb {

std::atomic<uint16_t> freeToSendNumber{0};
std::atomic<int32_t> frameErrorCount{0};

} // namespace kvb
