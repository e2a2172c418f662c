#include "sim/controller/sim_timeswitch_responder.h"

#include <string>

namespace sim {

namespace {
constexpr uint8_t kWritePara = 0x10, kGetWriteResult = 0x11, kJumpToPara = 0x12, kJumpToListStart = 0x13,
                  kReadNextPara = 0x14, kGetDateTime = 0xEF;
constexpr uint8_t kNotSupported = 0xFF;

SimFrame Ack(const SimFrame &request) {
  return SimFrame{3, 0, request.addr, {}};
}

SimFrame Reply(const SimFrame &request, std::vector<uint8_t> data) {
  return SimFrame{2, request.cmd, request.addr, std::move(data)};
}

uint16_t NumberOf(const SimFrame &request) {
  return static_cast<uint16_t>(request.data[0] | request.data[1] << 8);
}

// Group 0xC: the time switch's, whether or not a number of it can be read or written.
bool InTimeSwitchGroup(uint16_t number) {
  return (number & 0xFF00) == 0x0C00;
}

bool IsStatus(const SimFrame &frame, uint8_t status) {
  return frame.kind == 1 && frame.cmd == status;
}
} // namespace

TimeSwitchResponder::TimeSwitchResponder(Responder &controller, SimTimeSwitch &timeSwitch)
    : mController(controller), mTimeSwitch(timeSwitch) {}

std::optional<SimFrame> TimeSwitchResponder::Answer(const SimFrame &request) {
  std::lock_guard lock(mMutex);
  const std::optional<SimFrame> answer = mController.Answer(request);
  // The controller has no clock of its own: its "not supported" to the date-and-time request means
  // only that the time switch answers.
  const bool clockRequest = request.cmd == kGetDateTime && answer && IsStatus(*answer, kNotSupported);
  if (!answer || (answer->kind == 1 && !clockRequest)) {
    return answer; // silence and status frames win: the controller's state and injected faults hold
  }
  if (auto ours = TimeSwitchAnswer(request)) {
    return ours;
  }
  return answer;
}

std::optional<SimFrame> TimeSwitchResponder::TimeSwitchAnswer(const SimFrame &request) {
  switch (request.cmd) {
  case kJumpToPara:
    if (request.data.size() < 2) {
      return std::nullopt;
    }
    if (mTimeSwitch.JumpTo(NumberOf(request))) {
      return Ack(request);
    }
    if (InTimeSwitchGroup(NumberOf(request))) {
      return SimFrame{1, kNotSupported, request.addr, {}}; // no read position there
    }
    return std::nullopt;
  case kJumpToListStart:
    mTimeSwitch.JumpTo(0); // the read position goes back to the controller's list
    return std::nullopt;
  case kReadNextPara:
    if (mTimeSwitch.HoldsReadPosition()) {
      if (const auto parameter = mTimeSwitch.ReadNext()) {
        std::vector<uint8_t> data = {static_cast<uint8_t>(parameter->number & 0xFF),
                                     static_cast<uint8_t>(parameter->number >> 8)};
        data.insert(data.end(), parameter->value.begin(), parameter->value.end());
        return Reply(request, std::move(data));
      }
    }
    return std::nullopt;
  case kWritePara:
    mLastWriteOurs = request.data.size() >= 2 && SimTimeSwitch::Owns(NumberOf(request));
    if (mLastWriteOurs) {
      mLastWriteResult =
          mTimeSwitch.Write(NumberOf(request), std::string(request.data.begin() + 2, request.data.end()));
      return Ack(request);
    }
    return std::nullopt;
  case kGetWriteResult:
    if (mLastWriteOurs) {
      return Reply(request, {mLastWriteResult});
    }
    return std::nullopt;
  case kGetDateTime:
    return Reply(request, mTimeSwitch.DateTimeReply());
  default:
    return std::nullopt;
  }
}

} // namespace sim
