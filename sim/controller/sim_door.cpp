// The door's states and displays of the simulated controller, set by tests and the simulator's user.
#include <string>

#include "sim/controller/sim_controller.h"

namespace sim {

void SimController::SetInputStates(std::array<uint8_t, 5> states) {
  std::lock_guard lock(mMutex);
  mInputs = states;
}

void SimController::SetOutputs(std::array<uint8_t, 3> outputs) {
  std::lock_guard lock(mMutex);
  mOutputs = outputs;
}

void SimController::SetSevenSegments(std::array<uint8_t, 4> digits) {
  std::lock_guard lock(mMutex);
  mSsd = digits;
}

// Byte 0 becomes the cursor. Bytes 1 to 32 become the text of both lines, so mLcd keeps its 32
// characters.
void SimController::SetLcdBytes(const std::array<uint8_t, 33> &bytes) {
  std::lock_guard lock(mMutex);
  mLcdCursor = bytes[0];
  mLcd.assign(bytes.begin() + 1, bytes.end());
}

// Only bytes 0 to 15 of the 320-byte error memory change. Code 0x1234 is stored as 0x34, then
// 0x12.
void SimController::SetErrorCodes(const std::array<uint16_t, 8> &codes) {
  std::lock_guard lock(mMutex);
  for (size_t i = 0; i < codes.size(); ++i) {
    mErrorMemory[2 * i] = static_cast<uint8_t>(codes[i] & 0xFF);
    mErrorMemory[2 * i + 1] = static_cast<uint8_t>(codes[i] >> 8);
  }
}

} // namespace sim
