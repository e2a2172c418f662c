#pragma once
// The callback of the "ALLEVENTS" message: everything the bus library reports, on the user-interface
// thread, one message at a time.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The program's own refresh messages on the same message number.
constexpr uint32_t REFRESH_AFTER_READ = 2000;
constexpr uint32_t REFRESH_AFTER_WRITE = 2001;

// code: the event (wParam); parameter: port id in the low 16 bits, the event's value in the high 16.
void KVBConnectEventFunction(uint32_t code, uint32_t parameter);
// Fetches the port's oldest unread frame and hands it to the status mapping or the reply dispatcher.
void ReceiveFrame(int32_t port);

// The main program's name of a bus type; nothing for types it shows no name for.
std::optional<std::string> BusTypeName(int32_t busType);

// Closes the port and drops a parked request, so it never reaches a controller later.
[[nodiscard]] int32_t DisconnectBus(int32_t port);

// A controller's frame as the library hands it on or copies it.
struct LineFrame {
  int kind = 0;
  uint8_t command = 0;
  std::vector<uint8_t> data;
  bool operator==(const LineFrame &) const = default;
};

// What the callback keeps of one link (ctr_link.h).
struct BusEventMemory {
  // Each said once a run.
  std::atomic<bool> adapterLatencyTold{false};
  std::atomic<bool> noRealtimeTold{false};
  // The last copy of a controller's frame taken as a late answer. The library copies a frame before it
  // looks at it: a request sent in between makes it hand that frame on too, as the next request's
  // answer, before any copy of a frame after it. The copies are read from the ring as they come, though,
  // and the next copy may be read before that frame's queued event: whether the library handed on the
  // taken frame or that next one shows only in the frame it hands on. Only the user-interface thread
  // touches them.
  std::optional<LineFrame> takenCopy;
  std::optional<LineFrame> copyAfterTaken;
};
