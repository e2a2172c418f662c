#pragma once
// What start-up and the command-line job keep for one run of the program (a test makes a fresh one).
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/run/run_object.h"

class ProgramRun : public RunObject<ProgramRun> {
public:
  ProgramRun() = default;
  explicit ProgramRun(IdleTag tag) : RunObject(tag) {}

  // The message number registered for "ALLEVENTS": every bus event and the refresh messages 2000 and
  // 2001 arrive with it. 0 until registered; read by the bus event thread.
  std::atomic<uint32_t> Message{0};
  // The command-line job's exit code, a BatchExitCode (or a write result), set by the job's thread.
  std::atomic<int32_t> batchreturn{0};
};
RUN_OBJECT_DECLARE(ProgramRun);

// The current run.
inline ProgramRun &Program() {
  return ProgramRun::Current();
}

// A fresh run for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<ProgramRun> OpenProgramRun();
