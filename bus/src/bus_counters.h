#pragma once
// Counters shared by all ports of the library.
#include <atomic>
#include <cstdint>

namespace kvb {

// Carried by every KVB_EVENT_FREE_TO_SEND; taken and incremented in one step, wraps at 65536.
extern std::atomic<uint16_t> freeToSendNumber;
// Frame errors outside detection; more than 10 restart detection.
extern std::atomic<int32_t> frameErrorCount;

} // namespace kvb
