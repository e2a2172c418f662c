#pragma once
// The command-line job: connects to the port of the command line, runs the requested actions on the
// controller in their fixed order and ends with the process exit code.
#include <cstdint>

#include "shell/core/command_line.h"

// Thread body of the job: runs it, stores its exit code in the run's batchreturn (program_run.h) and posts
// the end of the message loop to the user-interface thread.
void batchrun(const CommandLine &commandLine);

// The job's steps; returns the exit code. Blocks in controller requests, so never on the loop thread.
[[nodiscard]] int32_t RunBatchJob(const CommandLine &commandLine);

// The port id that the job connected (asked the library to open), or -1. Shutdown closes it when the
// job ended before its normal end.
int32_t BatchPortId();

// Pauses of the connect wait: 51 pauses of 100 ms, about 5.1 s in all.
inline constexpr int32_t kConnectWaitPauses = 51;
inline constexpr int32_t kConnectWaitPauseMs = 100;
// At most this many sends of one request while the controller answers busy.
inline constexpr int32_t kBusyRetrySends = 30;
