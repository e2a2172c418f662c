#pragma once
// A simulated controller with a say in each answer: the k-th request of a command (1-based) can be
// answered otherwise instead (rule: the controller does not act on it), or its answer can be lost or
// changed on the way back (onTheWay: the controller did act on it).
#include <functional>
#include <optional>

#include "sim/controller/sim_frame.h"

namespace fake {

// Nothing: the answer stands; a value: the answer instead (an empty one is silence).
using Replacement = std::optional<std::optional<sim::SimFrame>>;

inline std::optional<sim::SimFrame> Silence() {
  return std::nullopt;
}

class Meddler final : public sim::Responder {
public:
  explicit Meddler(sim::Responder &inner) : mInner(inner) {}
  std::function<Replacement(uint8_t cmd, int k)> rule;
  std::function<Replacement(uint8_t cmd, int k, const std::optional<sim::SimFrame> &answer)> onTheWay;
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    const int k = ++mCounts[request.cmd];
    if (rule) {
      if (auto replaced = rule(request.cmd, k)) {
        return *replaced;
      }
    }
    auto answer = mInner.Answer(request);
    if (onTheWay) {
      if (auto replaced = onTheWay(request.cmd, k, answer)) {
        return *replaced;
      }
    }
    return answer;
  }

private:
  sim::Responder &mInner;
  int mCounts[256] = {};
};

} // namespace fake
