#pragma once
// Requests to a simulated controller as the bus hands them over, and what its answers are.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace sim_test {

inline sim::SimFrame Request(uint8_t cmd, std::vector<uint8_t> data = {}) {
  return sim::SimFrame{data.empty() ? 1 : 2, cmd, 1, std::move(data)};
}

inline std::vector<uint8_t> Number(uint16_t n) {
  return {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
}

inline std::vector<uint8_t> Write(uint16_t n, const std::string &value) {
  std::vector<uint8_t> data = Number(n);
  data.insert(data.end(), value.begin(), value.end());
  return data;
}

inline bool IsStatus(const std::optional<sim::SimFrame> &f, uint8_t status) {
  return f && f->kind == 1 && f->cmd == status;
}

inline bool IsAck(const std::optional<sim::SimFrame> &f) {
  return f && f->kind == 3;
}

// Reads the next parameter: number and value text ({-1, ""} for anything but a parameter reply).
inline std::pair<int, std::string> ReadNext(sim::Responder &controller) {
  const auto reply = controller.Answer(Request(0x14));
  EXPECT_TRUE(reply && reply->kind == 2 && reply->cmd == 0x14 && reply->data.size() >= 2);
  if (!reply || reply->kind != 2 || reply->data.size() < 2) {
    return {-1, ""};
  }
  return {reply->data[0] | reply->data[1] << 8, std::string(reply->data.begin() + 2, reply->data.end())};
}

} // namespace sim_test
