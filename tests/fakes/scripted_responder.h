/*
 * Tests queue answers through the constructor or Then, and each Answer call pops one; a queued
 * nullopt is a single silent turn inside the script, and one mutex lets answers be added while
 * another thread asks.
 */
#pragma once
// A controller that answers each request with the next answer of a script, and stays silent after it.
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace fake {

inline sim::SimFrame StatusFrame(uint8_t status) {
  return sim::SimFrame{1, status, 1, {}};
}
inline sim::SimFrame AckFrame() {
  return sim::SimFrame{3, 0, 1, {}};
}
inline sim::SimFrame ReplyFrame(uint8_t command, std::vector<uint8_t> data) {
  return sim::SimFrame{2, command, 1, std::move(data)};
}

class ScriptedResponder final : public sim::Responder {
public:
  ScriptedResponder() = default;
  explicit ScriptedResponder(std::vector<std::optional<sim::SimFrame>> script)
      : mScript(script.begin(), script.end()) {}

  // Adds the answer times times, and nothing when times is zero or less; Then(std::nullopt, 3)
  // scripts three silent requests.
  void Then(std::optional<sim::SimFrame> answer, int times = 1) {
    std::lock_guard lock(mMutex);
    for (int i = 0; i < times; ++i) {
      mScript.push_back(answer);
    }
  }

  // Ignores the request: answers come only in script order.
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &) override {
    std::lock_guard lock(mMutex);
    if (mScript.empty()) {
      return std::nullopt;
    }
    auto answer = mScript.front();
    mScript.pop_front();
    return answer;
  }

private:
  std::mutex mMutex;
  std::deque<std::optional<sim::SimFrame>> mScript;
};

} // namespace fake
