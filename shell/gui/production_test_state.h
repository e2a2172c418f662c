#pragma once
// What one production-test run keeps between the ticks of the tab's timer control: one per window run
// (the program's, or a test's fresh one), used on the user-interface thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/run/run_object.h"
#include "shell/core/production_test_config.h"
#include "shell/gui/production_test_run.h"

class ProductionTestState : public RunObject<ProductionTestState> {
public:
  ProductionTestState() = default;
  explicit ProductionTestState(IdleTag tag) : RunObject(tag) {}

  ProdTestClock clock;
  ProdTestConfig config;
  bool hasConfig = false;

  uint32_t ulTestStateG = PT_IDLE;
  size_t testIndex = 0;
  int serialWait = 0;
  uint32_t testStart = 0;
  uint32_t serialNumber = 0;
  // One failure flag per test, and the abort flag behind them.
  std::array<bool, kMaxProdTests + 1> aulTestFailedG{};
  bool &Aborted() { return aulTestFailedG[kMaxProdTests]; }
  std::string resultFile;
  int testLine = -1;        // the text-box line of the current test
  int64_t pauseUntilMs = 0; // the end of the pause after the take-over
  bool pollTimerOff = false;
  bool inStep = false;
  // Frames wait here while one of ours is still parked: the one parking place of the send slot must
  // never be overwritten by our next frame.
  struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> data;
  };
  std::deque<Frame> outbox;
};
RUN_OBJECT_DECLARE(ProductionTestState);

// The current window run's production test.
inline ProductionTestState &ProdTest() {
  return ProductionTestState::Current();
}

// A fresh production-test state for a caller that cannot name the type (the test main makes one for
// each test).
[[nodiscard]] std::shared_ptr<ProductionTestState> OpenProductionTestState();
