#pragma once
// One production-test run: a state machine that the tab's timer control advances one step per tick,
// on the user-interface thread. It never waits for the controller: requests go out with SendFrame and
// the stored answer is read on a later tick.
#include <cstdint>
#include <ctime>
#include <functional>

#include "shell/core/production_test_config.h"

enum ProdTestState : uint32_t {
  PT_IDLE = 0,
  PT_INIT = 1,
  PT_PREPARE = 2,
  PT_WAIT_SERIAL = 3,
  PT_START = 4,
  PT_SEND_TEST = 5,
  PT_QUERY = 6,
  PT_EVALUATE = 7,
  PT_TIMEOUT = 8,
  PT_NEXT = 9,
  PT_FINISH = 10,
};

// Ticks spent waiting for the serial number before the run gives up.
inline constexpr int kSerialWaitTicks = 100;
// The pause between taking the controller over from the presence poll and the test mode.
inline constexpr int64_t kTakeOverPauseMs = 500;

// The run's clocks: the local time (result file, seconds of the day) and a monotonic milliseconds
// count. Tests inject their own; empty members use the system's.
struct ProdTestClock {
  std::function<std::tm()> localNow;
  std::function<int64_t()> monotonicMs;
};
void SetProdTestClock(ProdTestClock clock);
uint32_t GetSecondsOfDay();

// The configuration that Load took; a run uses it from Start to its finish.
void SetProdTestConfig(ProdTestConfig config);
const ProdTestConfig &GetProdTestConfig();
bool HasProdTestConfig();

// Start's part of the run: the log begins, the buttons change, the timer control starts.
void BeginProdTestRun();
// The operator's Stop: the run finishes at the next tick.
void StopProdTestRun();
// One tick.
void StepProdTestRun();

ProdTestState GetProdTestState();
// The full name of this run's result file; empty while none was made.
std::string GetTestResultFile();
