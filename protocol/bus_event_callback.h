#pragma once
// The callback of the "ALLEVENTS" message: everything the bus library reports, on the user-interface
// thread, one message at a time.
#include <cstdint>
#include <optional>
#include <string>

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
