#pragma once
// The few sd-bus calls that ask RealtimeKit for real-time priority. They come from libsystemd, loaded
// only when a port thread is refused SCHED_FIFO and has to ask: the command line, and a port thread
// that gets its priority by itself, never map libsystemd and what it pulls in. Tests hand in their own.
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>

#include "bus/src/realtime_priority.h"

namespace kvb {

struct SdBusCalls {
  decltype(&sd_bus_open_system) openSystem = nullptr;
  decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout = nullptr;
  decltype(&sd_bus_get_property_trivial) getPropertyTrivial = nullptr;
  decltype(&sd_bus_call_method) callMethod = nullptr;
  decltype(&sd_bus_error_free) errorFree = nullptr;
  decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
};

inline constexpr const char *kLibsystemd = "libsystemd.so.0";

// Loads file and resolves the calls; none, with why, when it is not installed or lacks one of them. The
// library stays mapped once loaded (its threads' clean-up may still run after the last caller).
std::shared_ptr<const SdBusCalls> LoadSdBus(std::string &why, const char *file = kLibsystemd);

// Where a RealtimeSystem takes its calls from when it first needs them.
using SdBusSource = std::function<std::shared_ptr<const SdBusCalls>(std::string &why)>;

// The system's answers with RealtimeKit reached through source's calls.
std::unique_ptr<RealtimeSystem> MakeSystemRealtime(SdBusSource source);

} // namespace kvb
