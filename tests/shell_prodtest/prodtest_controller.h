#pragma once
// The simulated controller with a production test bench: each test code answers the result queries
// from its own script (the last answer repeats); the queries of an unscripted code get no answer.
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "sim/controller/sim_controller.h"

namespace testbed {

using TestAnswer = std::array<uint8_t, 4>;

inline TestAnswer Result(uint8_t value) {
  return {2, 0, value, 0};
}
inline TestAnswer Error(uint8_t code) {
  return {0xF0, 0, code, 0};
}
inline TestAnswer NotStarted() {
  return {16, 0, 0, 0};
}

class ProdTestController final : public sim::Responder {
public:
  void Script(uint8_t code, std::vector<TestAnswer> answers) {
    std::lock_guard lock(mMutex);
    mScripts[code] = std::move(answers);
  }

  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    {
      std::lock_guard lock(mMutex);
      if (request.cmd == 0x20) {
        return sim::SimFrame{2, 0x20, 1, {0, 0, 0, 0}}; // a new controller has no door cycles yet
      }
      if (request.cmd == 0xF5 && request.data.size() == 4 && request.data[0] == 0x01) {
        mRunning = request.data[1];
        mAsked = 0;
      } else if (request.cmd == 0xF6) {
        const auto script = mScripts.find(mRunning);
        if (script == mScripts.end() || script->second.empty()) {
          return std::nullopt; // this test never reports
        }
        const auto &answers = script->second;
        const TestAnswer &answer = answers[std::min(mAsked++, answers.size() - 1)];
        return sim::SimFrame{2, 0xF6, 1, {answer.begin(), answer.end()}};
      }
    }
    return controller.Answer(request);
  }

  sim::SimController controller;

private:
  std::mutex mMutex;
  std::map<uint8_t, std::vector<TestAnswer>> mScripts;
  uint8_t mRunning = 0;
  size_t mAsked = 0;
};

} // namespace testbed
