#pragma once
// Puts the time switch of SimTimeSwitch in front of a simulated controller: jumps to, reads from and
// writes of the time-switch parameters, the write result after such a write and the date-and-time
// request are answered by the time switch; everything else, and every status answer of the controller
// (not in parametrisation mode, busy, not supported) and its silence, comes from the controller. The
// controller has no clock: its "not supported" to the date-and-time request leaves it to the time switch.
#include "sim/controller/sim_frame.h"
#include "sim/controller/sim_timeswitch.h"

#include <cstdint>
#include <mutex>

namespace sim {

class TimeSwitchResponder final : public Responder {
public:
  // Both must outlive the responder.
  TimeSwitchResponder(Responder &controller, SimTimeSwitch &timeSwitch);

  std::optional<SimFrame> Answer(const SimFrame &request) override;

private:
  std::optional<SimFrame> TimeSwitchAnswer(const SimFrame &request);

  Responder &mController;
  SimTimeSwitch &mTimeSwitch;
  std::mutex mMutex;
  bool mLastWriteOurs = false;
  uint8_t mLastWriteResult = 0;
};

} // namespace sim
