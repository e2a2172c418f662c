#pragma once
// The modules of Servicekit: the window and the log conversion, each with the libraries only it needs
// (Qt, the spreadsheet writer), loaded by the program when they are asked for, so that the command line
// starts without them. The module resolves the program's own functions from the program.
#include <cstdint>

#include "shell/core/startup.h"

inline constexpr const char *kWindowModuleFile = "servicekit-window.so";
inline constexpr const char *kLogsModuleFile = "servicekit-logs.so";

// The window module's entry: fills in its window mode. Its end frees the window after the run.
inline constexpr const char *kWindowEntrySymbol = "ServicekitWindowModeEntry";
inline constexpr const char *kWindowEndSymbol = "ServicekitWindowEnd";
using WindowEntryFunction = void (*)(WindowModeEntry *entry);
using WindowEndFunction = void (*)();

// The log-conversion module's entry: runs "--convert-logs" and returns its exit code.
inline constexpr const char *kLogsEntrySymbol = "ServicekitConvertLogs";
using LogsEntryFunction = int32_t (*)(const CommandLine *commandLine);
