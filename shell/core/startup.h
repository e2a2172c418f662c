#pragma once
// Start-up of Servicekit: settings, command line, the link to the bus library and the run in
// command-line mode. Window mode is started by the window module.
#include <atomic>
#include <cstdint>

// The message number registered for "ALLEVENTS": every bus event and the refresh messages 2000 and
// 2001 arrive with it. 0 until registered.
extern std::atomic<uint32_t> Message;
uint32_t MessageNumber();

// The program's entry, once the bus tables are installed; returns the process exit code.
int ServicekitMain(int argc, char **argv);
