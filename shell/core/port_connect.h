#pragma once
// Connecting the program's port: events go to the current message loop with the program's message,
// and a refusal is told apart when the library reported the port in use by another program.
#include <cstdint>

#include "kvb_vov2.h"

// The library's result of the connect (the port id, or a negative refusal); the connection's events
// reach target under message.
int32_t ConnectPortThrough(int32_t id, KVB_HWND target, uint32_t message);
// The same with the current message loop and the program's message.
int32_t ConnectPortToLoop(int32_t id);
// After a refused connect: true when the library's reason was that another program holds the port.
// Asking forgets the reason.
bool LastConnectFoundPortInUse();

inline constexpr const char *kPortInUseText = "Could not open port! The port is in use by another program.";
